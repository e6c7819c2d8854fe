"""Tokens of the interface definition language, each with its file and line."""

import re
from dataclasses import dataclass


class IdlError(Exception):
    """A fault in an IDL file, reported as file:line: message."""

    def __init__(self, filename, line, message):
        super().__init__(f"{filename}:{line}: error: {message}")
        self.filename = filename
        self.line = line
        self.message = message


@dataclass(frozen=True)
class Token:
    kind: str  # 'ident', 'number', 'string', 'guid', 'punct', 'eof'
    text: str
    line: int


_PUNCT = set("[](){},;:*=-")
_IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
_NUMBER = re.compile(r"(0[xX][0-9A-Fa-f]+|[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?)[uUlL]*")
_GUID = re.compile(r"\s*([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})\s*")
_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}


def tokenize(text, filename):
    tokens = []
    pos = 0
    line = 1
    length = len(text)
    # uuid(...) holds a bare GUID that the ordinary token rules would split.
    expect_guid = False
    while pos < length:
        ch = text[pos]
        if ch == "\n":
            line += 1
            pos += 1
            continue
        if ch in " \t\r\f\v":
            pos += 1
            continue
        if text.startswith("//", pos):
            end = text.find("\n", pos)
            pos = length if end < 0 else end
            continue
        if text.startswith("/*", pos):
            end = text.find("*/", pos + 2)
            if end < 0:
                raise IdlError(filename, line, "unterminated comment")
            line += text.count("\n", pos, end)
            pos = end + 2
            continue
        if ch == "#":
            raise IdlError(filename, line, "preprocessor directives are not supported")
        if expect_guid:
            expect_guid = False
            end = text.find(")", pos)
            match = _GUID.fullmatch(text, pos, end) if end >= 0 else None
            if not match:
                raise IdlError(filename, line, "uuid(...) needs a GUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX")
            tokens.append(Token("guid", match.group(1).upper(), line))
            line += text.count("\n", pos, end)
            pos = end
            continue
        if ch == '"':
            pos, value, newlines = _read_string(text, pos, filename, line)
            tokens.append(Token("string", value, line))
            line += newlines
            continue
        match = _IDENT.match(text, pos)
        if match:
            word = match.group(0)
            tokens.append(Token("ident", word, line))
            pos = match.end()
            if word == "uuid":
                rest = pos
                while rest < length and text[rest] in " \t\r\n":
                    rest += 1
                if rest < length and text[rest] == "(":
                    line += text.count("\n", pos, rest)
                    tokens.append(Token("punct", "(", line))
                    pos = rest + 1
                    expect_guid = True
            continue
        match = _NUMBER.match(text, pos)
        if match:
            tokens.append(Token("number", match.group(0), line))
            pos = match.end()
            continue
        if ch in _PUNCT:
            tokens.append(Token("punct", ch, line))
            pos += 1
            continue
        raise IdlError(filename, line, f"unexpected character {ch!r}")
    tokens.append(Token("eof", "", line))
    return tokens


def _read_string(text, pos, filename, line):
    out = []
    pos += 1
    newlines = 0
    while True:
        if pos >= len(text):
            raise IdlError(filename, line, "unterminated string")
        ch = text[pos]
        if ch == '"':
            return pos + 1, "".join(out), newlines
        if ch == "\n":
            raise IdlError(filename, line, "newline in string")
        if ch == "\\":
            if pos + 1 >= len(text):
                raise IdlError(filename, line, "unterminated string")
            nxt = text[pos + 1]
            if nxt not in _ESCAPES:
                raise IdlError(filename, line, f"unknown escape \\{nxt} in string")
            out.append(_ESCAPES[nxt])
            pos += 2
            continue
        out.append(ch)
        pos += 1
