#!/usr/bin/env python3
"""The ABI edge: no exception may leave an interface method or an exported function.

Every definition of
  - a method a class declares as an interface method (STDMETHODCALLTYPE, or an override of a
    method some interface declares with STDMETHODCALLTYPE),
  - a free function written STDMETHODCALLTYPE (a slot of a vtable built by hand),
  - a function with C linkage (an `extern "C"` definition, one made with a macro that expands
    to `extern "C"`, or one inside an `extern "C" { }` block)
must either be a function-try-block whose last handler is a catch-all (`catch (...)`, or a
macro whose definition ends in one, such as ZEM_CATCH_RETURN) or be declared noexcept.

Usage: check_abi_edge.py [--list] ROOT [FOLDER...]
Scans the C++ sources under ROOT/FOLDER (by default every room of the tree, tests, fuzz targets
and benchmarks left out), prints each definition that breaks the rule with its file and line,
and a summary; the exit status is 1 when any breaks it. --list also prints every definition
checked.
"""

import os
import re
import sys

DEFAULT_FOLDERS = ["server", "common", "file", "editor", "broadcast", "runtime", "platform", "tools",
                   "component", "module", "bindings"]
SKIPPED_PARTS = {"tests", "test", "fuzz", "bench", ".git"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
SKIPPED_CALLS = {"__attribute__", "alignas", "__declspec", "decltype", "MIDL_INTERFACE", "DECLSPEC_UUID",
                 "DECLSPEC_NOVTABLE"}

TOKEN = re.compile(r"""
    (?P<str>R"(?P<delim>[^(\s]*)\((?:.|\n)*?\)(?P=delim)"|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"|(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<id>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<num>\.?[0-9](?:[A-Za-z0-9_.']|[eEpP][+-])*)
  | (?P<punct>\.\.\.|::|->\*?|\#\#|<<=|>>=|[-+*/%&|^!=<>]=|&&|\|\||\+\+|--|[{}()\[\];,:<>?~!%^&*+\-=/.|#])
  | (?P<nl>\n)
  | (?P<ws>[ \t\r\f\v]+|\\\n)
""", re.VERBOSE)


class Token:
    __slots__ = ("text", "kind", "line", "pos")

    def __init__(self, text, kind, line, pos=-1):
        self.text, self.kind, self.line, self.pos = text, kind, line, pos

    def __repr__(self):
        return self.text


def blank(text):
    """The text with every character but a newline made a space: offsets stay where they were."""
    return re.sub(r"[^\n]", " ", text)


def strip_comments(text):
    """Comments become blanks (newlines kept), strings stay."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            # A backslash at the end of a line comment continues it, as the preprocessor reads it.
            while j < n and text[j - 1] == "\\":
                k = text.find("\n", j + 1)
                j = n if k < 0 else k
            out.append(blank(text[i:j]))
            i = j
        elif c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(blank(text[i:j]))
            i = j
        elif c in "\"'":
            m = TOKEN.match(text, i) if c == '"' or c == "'" else None
            if m and m.group("str"):
                out.append(m.group(0))
                i = m.end()
            else:
                out.append(c)
                i += 1
        elif c == "R" and text.startswith('R"', i):
            m = TOKEN.match(text, i)
            out.append(m.group(0))
            i = m.end()
        else:
            out.append(c)
            i += 1
    return "".join(out)


def tokenize(text, first_line=1):
    tokens, line, i = [], first_line, 0
    while i < len(text):
        m = TOKEN.match(text, i)
        if not m:
            tokens.append(Token(text[i], "punct", line))
            i += 1
            continue
        kind = m.lastgroup if m.lastgroup != "delim" else "str"
        if m.group("str"):
            kind = "str"
        piece = m.group(0)
        if kind not in ("ws", "nl"):
            tokens.append(Token(piece, kind, line, i))
        line += piece.count("\n")
        i = m.end()
    return tokens


def split_preprocessor(text):
    """The code with every directive blanked out, and the #define directives as (line, name, body)."""
    lines = text.split("\n")
    code, defines, i = [], [], 0
    while i < len(lines):
        if re.match(r"\s*#", lines[i]):
            start, directive = i, lines[i]
            while directive.endswith("\\") and i + 1 < len(lines):
                i += 1
                directive = directive[:-1] + "\n" + lines[i]
            m = re.match(r"\s*#\s*define\s+([A-Za-z_]\w*)(\([^)]*\))?(.*)", directive, re.S)
            if m:
                params = None
                if m.group(2) is not None:
                    params = [x.strip() for x in m.group(2)[1:-1].split(",") if x.strip()]
                defines.append((start + 1, m.group(1), params, m.group(3)))
            code.extend(blank(lines[k]) for k in range(start, i + 1))
        else:
            code.append(lines[i])
        i += 1
    return "\n".join(code), defines


class Definition:
    def __init__(self, path, line, scope_class, qualified, name, head, handlers, externc, inner):
        self.path, self.line = path, line
        self.scope_class = scope_class  # the class a definition is written in, None at namespace scope
        self.qualified = qualified      # the class named in Class::name, None when unqualified
        self.name = name
        self.head = head                # tokens from the start of the definition to its body
        self.handlers = handlers        # the handlers of a function-try-block, [] without one
        self.externc = externc          # written inside an extern "C" { } block
        self.inner = inner              # the last handler of each try block inside the body

    def head_texts(self):
        return [t.text for t in self.head]


def matching(tokens, i, open_, close):
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j].text == open_:
            depth += 1
        elif tokens[j].text == close:
            depth -= 1
            if depth == 0:
                return j
    return len(tokens) - 1


def parameter_list(head):
    """Index of the '(' opening the parameter list of a function head, or None."""
    i = 0
    while i < len(head):
        if head[i].text == "(":
            prev = head[i - 1].text if i else ""
            # Attribute and macro argument lists that come before the declarator are passed over.
            if prev in SKIPPED_CALLS:
                i = matching(head, i, "(", ")") + 1
                continue
            if i and (head[i - 1].kind == "id" or head[i - 1].text in (">", "]")):
                return i
        i += 1
    return None


def declarator_name(head, paren):
    """(qualifier, name) of the function whose parameter list opens at head[paren]."""
    j = paren - 1
    if head[j].text == ">":  # operator template or Class<T>::name<...>: not an interface method
        return None, None
    name_parts = [head[j].text]
    j -= 1
    while j >= 0 and head[j].text == "##":
        name_parts.insert(0, head[j - 1].text + "##")
        j -= 2
    name = "".join(name_parts)
    if j >= 0 and head[j].text == "~":
        return None, "~" + name
    qualifier = None
    if j >= 1 and head[j].text == "::":
        k = j - 1
        if head[k].text == ">":  # Class<T>::name
            depth = 0
            while k >= 0:
                if head[k].text == ">":
                    depth += 1
                elif head[k].text == "<":
                    depth -= 1
                    if depth == 0:
                        break
                k -= 1
            k -= 1
        qualifier = head[k].text if k >= 0 else None
    return qualifier, name


class Scanner:
    def __init__(self):
        self.catch_macros = set()
        self.export_macros = set()
        self.macros = {}
        self.definitions = []
        self.declared = {}          # (class, name) -> True for the interface methods a class declares
        self.interface_methods = set()
        self.files = 0

    # -------------------------------------------------------------- reading
    def read_defines(self, path, text):
        code, defines = split_preprocessor(strip_comments(text))
        for _, name, params, body in defines:
            flat = " ".join(body.replace("\\\n", " ").split())
            if re.search(r'\bextern\s+"C"', flat):
                self.export_macros.add(name)
            # A macro that ends in a catch-all handler.
            if re.search(r"catch\s*\(\s*\.\.\.\s*\)\s*\{[^{}]*(\{[^{}]*\}[^{}]*)*\}\s*$", flat):
                self.catch_macros.add(name)
            elif params is not None:
                self.macros.setdefault(name, {})[path] = (params, tokenize(body.replace("\\\n", " ")))
        return code, defines

    def scan(self, path, text):
        self.files += 1
        code, _ = split_preprocessor(strip_comments(text))
        self.walk(path, self.expand(path, tokenize(code)))

    # -------------------------------------------------------------- macros
    def macro(self, path, name):
        """The function-like macro of that name as this file sees it: its own, else the tree's only one."""
        found = self.macros.get(name)
        if not found:
            return None
        if path in found:
            return found[path]
        return next(iter(found.values())) if len(found) == 1 else None

    def expand(self, path, tokens, depth=0):
        """The tokens with the uses of the tree's function-like macros replaced by what they write, so that
        definitions a macro writes are checked where it is used (each at the line of its use)."""
        if depth > 8:
            return tokens
        out, i, n = [], 0, len(tokens)
        while i < n:
            t = tokens[i]
            found = self.macro(path, t.text) if t.kind == "id" and i + 1 < n and tokens[i + 1].text == "(" else None
            if not found:
                out.append(t)
                i += 1
                continue
            params, body = found
            close = matching(tokens, i + 1, "(", ")")
            args, current, level = [], [], 0
            for a in tokens[i + 2:close]:
                if a.text in "([{":
                    level += 1
                elif a.text in ")]}":
                    level -= 1
                if a.text == "," and level == 0:
                    args.append(current)
                    current = []
                else:
                    current.append(a)
            if current or args:
                args.append(current)
            values = dict(zip(params, args))
            written = []
            for b in body:
                if b.text in values:
                    written.extend(Token(a.text, a.kind, t.line, t.pos) for a in values[b.text])
                else:
                    written.append(Token(b.text, b.kind, t.line, t.pos))
            # Token pasting.
            pasted = []
            k = 0
            while k < len(written):
                if written[k].text == "##" and pasted and k + 1 < len(written):
                    pasted[-1] = Token(pasted[-1].text + written[k + 1].text, "id", t.line, t.pos)
                    k += 2
                    continue
                pasted.append(written[k])
                k += 1
            out.extend(self.expand(path, pasted, depth + 1))
            i = close + 1
        return out

    # -------------------------------------------------------------- walking
    def walk(self, path, tokens):
        # scope stack entries: ("namespace"|"class"|"externc"|"block", name)
        stack = []
        start = 0  # first token of the current statement
        i = 0
        n = len(tokens)
        while i < n:
            t = tokens[i].text
            inside_function = any(kind == "function" for kind, _ in stack)
            if t in (";",):
                if not inside_function:
                    self.declaration(tokens[start:i], stack)
                start = i + 1
            elif t == "{":
                head = tokens[start:i]
                kind, name = self.classify(head, stack, inside_function)
                if kind == "function":
                    end = matching(tokens, i, "{", "}")
                    handlers, after = self.handlers(tokens, end + 1, head)
                    inner = self.inner_handlers(tokens, i + 1, end)
                    scope_class = next((nm for k, nm in reversed(stack) if k == "class"), None)
                    if stack and stack[-1][0] == "class" or not any(k == "class" for k, _ in stack):
                        paren = parameter_list(head)
                        qualifier, fname = declarator_name(head, paren)
                        in_class = stack and stack[-1][0] == "class"
                        self.definitions.append(Definition(
                            path, head[0].line if head else tokens[i].line,
                            scope_class if in_class else None, qualifier, fname, head, handlers,
                            any(k == "externc" for k, _ in stack), inner))
                        self.definitions[-1].body = (tokens[i].pos, tokens[end].pos)
                        if in_class:
                            self.declaration(head, stack)
                    i = after
                    start = i
                    continue
                stack.append((kind, name))
                start = i + 1
            elif t == "}":
                if stack:
                    stack.pop()
                start = i + 1
            elif t == ":" and i + 0 < n and start < i and tokens[i - 1].text in ("public", "private", "protected") \
                    and stack and stack[-1][0] == "class":
                start = i + 1
            i += 1

    def classify(self, head, stack, inside_function):
        texts = [t.text for t in head]
        if inside_function:
            return "block", None
        if "namespace" in texts and "(" not in texts:
            return "namespace", None
        if len(texts) >= 2 and texts[0] == "extern" and head[1].kind == "str" and len(texts) == 2:
            return "externc", None
        if "=" in texts and "(" not in texts[: texts.index("=")] or (texts and texts[-1] in ("=", ",", "return")):
            return "block", None
        # class / struct / union / enum heads (after any template<...> prefix)
        k = 0
        if texts[:1] == ["template"]:
            k = matching(head, 1, "<", ">") + 1 if len(texts) > 1 and texts[1] == "<" else 1
        if k < len(texts) and texts[k] in ("class", "struct", "union", "enum"):
            j = k + 1
            if j < len(texts) and texts[j] in ("class", "struct"):
                j += 1
            name = None
            while j < len(texts):
                if texts[j] in ("__attribute__", "alignas", "MIDL_INTERFACE", "DECLSPEC_UUID", "DECLSPEC_NOVTABLE",
                                "__declspec") and j + 1 < len(texts) and texts[j + 1] == "(":
                    j = matching(head, j + 1, "(", ")") + 1
                    continue
                if head[j].kind == "id" and texts[j] not in ("final",):
                    name = texts[j]
                    j += 1
                    continue
                break
            return "class", name
        if parameter_list(head) is not None:
            return "function", None
        return "block", None

    def handlers(self, tokens, j, head):
        """The handlers after a body ending before tokens[j] (a function-try-block), and the index after them."""
        if not head or "try" not in [t.text for t in head[-1:]]:
            return [], j
        found = []
        n = len(tokens)
        while j < n:
            t = tokens[j].text
            if t == "catch" and j + 1 < n and tokens[j + 1].text == "(":
                close = matching(tokens, j + 1, "(", ")")
                catch_all = [x.text for x in tokens[j + 2:close]] == ["..."]
                body = close + 1
                end = matching(tokens, body, "{", "}")
                found.append("catch (...)" if catch_all else "catch (" + " ".join(x.text for x in tokens[j + 2:close]) + ")")
                j = end + 1
            elif t in self.catch_macros:
                found.append(t)
                j += 1
                if j < n and tokens[j].text == "(":
                    j = matching(tokens, j, "(", ")") + 1
            else:
                break
        return found, j

    def inner_handlers(self, tokens, begin, end):
        found, j = [], begin
        while j < end:
            if tokens[j].text == "try" and j + 1 < end and tokens[j + 1].text == "{":
                close = matching(tokens, j + 1, "{", "}")
                handlers, _ = self.handlers(tokens, close + 1, [tokens[j]])
                if handlers:
                    found.append(handlers[-1])
                j = close + 1
                continue
            j += 1
        return found

    def declaration(self, head, stack):
        if not stack or stack[-1][0] != "class" or not head:
            return
        texts = [t.text for t in head]
        if "(" not in texts:
            return
        paren = parameter_list(head)
        if paren is None:
            return
        _, name = declarator_name(head, paren)
        if not name:
            return
        cls = stack[-1][1]
        com = "STDMETHODCALLTYPE" in texts[:paren] or texts[:1] == ["STDMETHOD"]
        pure = len(texts) >= 2 and texts[-2:] == ["=", "0"]
        if com and pure:
            self.interface_methods.add(name)
        tail = texts[matching(head, paren, "(", ")") + 1:]
        if com or "override" in tail or "final" in tail:
            self.declared[(cls, name)] = com

    # -------------------------------------------------------------- judging
    def edge_kind(self, d):
        texts = d.head_texts()
        paren = parameter_list(d.head)
        before = texts[:paren] if paren is not None else texts
        if "STDMETHODCALLTYPE" in before or "STDMETHODIMP" in before:
            return "interface method" if (d.scope_class or d.qualified) else "vtable function"
        if d.scope_class and d.name in self.interface_methods:
            close = matching(d.head, paren, "(", ")")
            tail = texts[close + 1:]
            if "override" in tail or "final" in tail:
                return "interface method"
        if d.qualified and not d.scope_class:
            com = self.declared.get((d.qualified, d.name))
            if com or (com is not None and d.name in self.interface_methods):
                return "interface method"
        if d.scope_class is None and d.qualified is None:
            if d.externc or any(x in self.export_macros for x in before) or \
                    any(before[k] == "extern" and k + 1 < len(d.head) and d.head[k + 1].kind == "str"
                        for k in range(len(before))):
                return "export"
        return None

    @staticmethod
    def guarded(d):
        texts = d.head_texts()
        paren = parameter_list(d.head)
        close = matching(d.head, paren, "(", ")")
        tail = texts[close + 1:]
        for k, t in enumerate(tail):
            if t == "noexcept":
                if k + 1 < len(tail) and tail[k + 1] == "(":
                    return "".join(tail[k + 2:k + 4]) != "false)"
                return True
        if tail[-1:] == ["try"] and d.handlers:
            # Any handler but catch (...) is a macro that ends in one.
            last = d.handlers[-1]
            return last == "catch (...)" or not last.startswith("catch (")
        return False


def sources(root, folders):
    for folder in folders:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED_PARTS and not d.startswith("build"))
            for f in sorted(filenames):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(dirpath, f)


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv if a != "--list"]
    if not args:
        print(__doc__.strip())
        return 2
    root = args[0]
    folders = args[1:] or DEFAULT_FOLDERS
    scanner = Scanner()
    texts = {}
    for path in sources(root, folders):
        with open(path, encoding="utf-8", errors="replace") as f:
            texts[path] = f.read()
        scanner.read_defines(path, texts[path])
    for path, text in texts.items():
        scanner.scan(path, text)

    checked, missing, twice = 0, [], []
    for d in scanner.definitions:
        kind = scanner.edge_kind(d)
        if kind is None:
            continue
        checked += 1
        name = (d.scope_class or d.qualified or "") + ("::" if d.scope_class or d.qualified else "") + d.name
        where = f"{os.path.relpath(d.path, root)}:{d.line}"
        ok = scanner.guarded(d)
        # A catch-all inside the body that does what the function's own does wraps it twice.
        if ok and d.handlers and d.handlers[-1] in d.inner:
            twice.append(f"{where}: {kind} {name} is wrapped twice in {d.handlers[-1]}")
        if listing:
            print(f"{'ok     ' if ok else 'MISSING'} {kind:16} {name}  ({where})")
        if not ok:
            missing.append(f"{where}: {kind} {name} is neither a function-try-block ending in the catch-all nor noexcept")
    for line in missing + twice:
        print(line)
    print(f"{checked} interface methods and exports checked in {scanner.files} files, "
          f"{len(missing)} without the catch-all or noexcept, {len(twice)} wrapped twice")
    return 1 if missing or twice else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
