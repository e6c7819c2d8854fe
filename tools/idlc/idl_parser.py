"""Parser of the IDL subset our interfaces are written in, into a syntax tree.

The tree keeps source lines so that every later check can point at the file
and line it complains about. Meaning (types, slots, flags) is given to the
tree by idl_model.
"""

from dataclasses import dataclass, field

from idl_lexer import IdlError, tokenize


@dataclass
class Attribute:
    name: str
    args: list  # Token values: ('number'|'string'|'ident'|'guid', text)
    line: int


@dataclass
class TypeExpr:
    base: str  # 'long', 'unsigned char', 'SAFEARRAY', an interface name, ...
    pointers: int
    line: int
    element: "TypeExpr" = None  # the element type of SAFEARRAY(...)

    def spelling(self):
        text = f"SAFEARRAY({self.element.spelling()})" if self.base == "SAFEARRAY" else self.base
        return text + "*" * self.pointers


@dataclass
class Param:
    attrs: list
    type: TypeExpr
    name: str  # '' when the declaration leaves it out
    line: int


@dataclass
class Method:
    attrs: list
    return_type: TypeExpr
    name: str
    params: list
    line: int


@dataclass
class InterfaceDecl:
    attrs: list
    name: str
    base: str
    base_line: int
    methods: list
    line: int


@dataclass
class DispinterfaceDecl:
    attrs: list
    name: str
    methods: list
    line: int


@dataclass
class CoclassEntry:
    attrs: list
    kind: str  # 'interface' or 'dispinterface'
    name: str
    line: int


@dataclass
class CoclassDecl:
    attrs: list
    name: str
    entries: list
    line: int


@dataclass
class LibraryDecl:
    attrs: list
    name: str
    imports: list  # (file name, line)
    items: list  # declarations in source order
    line: int


@dataclass
class IdlFile:
    filename: str
    declarations: list = field(default_factory=list)  # outside the library
    library: LibraryDecl = None


_MULTIWORD_BASES = {"char", "short", "long", "int", "hyper", "__int64"}


class Parser:
    def __init__(self, text, filename):
        self.filename = filename
        self.tokens = tokenize(text, filename)
        self.pos = 0

    # -- token helpers -----------------------------------------------------
    def peek(self, offset=0):
        return self.tokens[min(self.pos + offset, len(self.tokens) - 1)]

    def next(self):
        tok = self.tokens[self.pos]
        if tok.kind != "eof":
            self.pos += 1
        return tok

    def error(self, message, tok=None):
        tok = tok or self.peek()
        return IdlError(self.filename, tok.line, message)

    def at(self, text, kind=None):
        tok = self.peek()
        return tok.text == text and tok.kind in ((kind,) if kind else ("punct", "ident"))

    def accept(self, text):
        if self.at(text):
            return self.next()
        return None

    def expect(self, text, what=None):
        tok = self.peek()
        if not self.at(text):
            found = "end of file" if tok.kind == "eof" else repr(tok.text)
            raise self.error(f"expected {what or repr(text)}, found {found}", tok)
        return self.next()

    def ident(self, what):
        tok = self.peek()
        if tok.kind != "ident":
            found = "end of file" if tok.kind == "eof" else repr(tok.text)
            raise self.error(f"expected {what}, found {found}", tok)
        return self.next()

    # -- grammar -------------------------------------------------------------
    def parse(self):
        result = IdlFile(self.filename)
        while self.peek().kind != "eof":
            decl = self.declaration(in_library=False)
            if isinstance(decl, LibraryDecl):
                if result.library is not None:
                    raise IdlError(self.filename, decl.line, "a file may define only one library")
                result.library = decl
            elif decl is not None:
                result.declarations.append(decl)
        return result

    def declaration(self, in_library):
        tok = self.peek()
        if tok.kind == "ident" and tok.text == "import":
            self.next()
            self._expect_string("file name after import")
            while self.accept(","):
                self._expect_string("file name after import")
            self.expect(";")
            return None
        if tok.kind == "ident" and tok.text == "cpp_quote":
            self.next()
            self.expect("(")
            self._expect_string("text in cpp_quote")
            self.expect(")")
            return None
        if in_library and tok.kind == "ident" and tok.text == "importlib":
            self.next()
            self.expect("(")
            name = self._expect_string("type library file name in importlib")
            self.expect(")")
            self.expect(";")
            return ("importlib", name.text, name.line)
        attrs = self.attributes() if self.at("[") else []
        tok = self.peek()
        if tok.kind != "ident":
            raise self.error(f"expected a declaration, found {tok.text!r}" if tok.kind != "eof"
                             else "expected a declaration, found end of file")
        if tok.text == "interface":
            return self.interface(attrs)
        if tok.text == "dispinterface":
            return self.dispinterface(attrs)
        if tok.text == "coclass":
            return self.coclass(attrs)
        if tok.text == "library":
            if in_library:
                raise self.error("a library cannot contain another library")
            return self.library(attrs)
        raise self.error(f"unknown declaration {tok.text!r}")

    def _expect_string(self, what):
        tok = self.peek()
        if tok.kind != "string":
            raise self.error(f"expected {what}")
        return self.next()

    def attributes(self):
        self.expect("[")
        attrs = []
        if self.at("]"):
            self.next()
            return attrs
        while True:
            name = self.ident("an attribute name")
            args = []
            if self.accept("("):
                if not self.at(")"):
                    while True:
                        args.append(self.attribute_value())
                        if not self.accept(","):
                            break
                self.expect(")", "')' closing the arguments of " + name.text)
            attrs.append(Attribute(name.text, args, name.line))
            if self.accept("]"):
                return attrs
            self.expect(",", "',' or ']' in the attribute list")

    def attribute_value(self):
        tok = self.peek()
        if tok.kind in ("number", "string", "guid", "ident"):
            self.next()
            return (tok.kind, tok.text)
        if tok.text == "-" and self.peek(1).kind == "number":
            self.next()
            return ("number", "-" + self.next().text)
        raise self.error(f"unexpected {tok.text!r} in attribute arguments")

    def interface(self, attrs):
        start = self.expect("interface")
        name = self.ident("an interface name")
        if self.accept(";"):
            return None  # forward declaration
        base, base_line = "", name.line
        if self.accept(":"):
            base_tok = self.ident("a base interface name")
            base, base_line = base_tok.text, base_tok.line
        self.expect("{", "'{' opening the interface body")
        methods = []
        while not self.at("}"):
            if self.peek().kind == "eof":
                raise IdlError(self.filename, start.line, f"interface {name.text} is not closed")
            methods.append(self.method())
        self.expect("}")
        self.accept(";")
        return InterfaceDecl(attrs, name.text, base, base_line, methods, start.line)

    def dispinterface(self, attrs):
        start = self.expect("dispinterface")
        name = self.ident("a dispinterface name")
        if self.accept(";"):
            return None
        self.expect("{", "'{' opening the dispinterface body")
        methods = []
        if self.accept("properties"):
            self.expect(":")
            if not self.at("methods") and not self.at("}"):
                raise self.error("dispinterface properties are not supported; declare them as methods")
        if self.accept("methods"):
            self.expect(":")
        while not self.at("}"):
            if self.peek().kind == "eof":
                raise IdlError(self.filename, start.line, f"dispinterface {name.text} is not closed")
            methods.append(self.method())
        self.expect("}")
        self.accept(";")
        return DispinterfaceDecl(attrs, name.text, methods, start.line)

    def coclass(self, attrs):
        start = self.expect("coclass")
        name = self.ident("a coclass name")
        self.expect("{", "'{' opening the coclass body")
        entries = []
        while not self.accept("}"):
            entry_attrs = self.attributes() if self.at("[") else []
            kind = self.peek()
            if not (self.at("interface") or self.at("dispinterface")):
                raise self.error("expected 'interface' or 'dispinterface' in coclass " + name.text)
            self.next()
            ref = self.ident("an interface name")
            self.expect(";")
            entries.append(CoclassEntry(entry_attrs, kind.text, ref.text, ref.line))
        self.accept(";")
        return CoclassDecl(attrs, name.text, entries, start.line)

    def library(self, attrs):
        start = self.expect("library")
        name = self.ident("a library name")
        self.expect("{", "'{' opening the library body")
        imports, items = [], []
        while not self.accept("}"):
            if self.peek().kind == "eof":
                raise IdlError(self.filename, start.line, f"library {name.text} is not closed")
            decl = self.declaration(in_library=True)
            if isinstance(decl, tuple):
                imports.append((decl[1], decl[2]))
            elif decl is not None:
                items.append(decl)
        self.accept(";")
        return LibraryDecl(attrs, name.text, imports, items, start.line)

    def method(self):
        attrs = self.attributes() if self.at("[") else []
        return_type = self.type_expr()
        name = self.ident("a member name")
        self.expect("(", "'(' opening the parameter list of " + name.text)
        params = []
        if self.at("void") and self.peek(1).text == ")":
            self.next()
        if not self.at(")"):
            while True:
                params.append(self.param())
                if not self.accept(","):
                    break
        self.expect(")", "')' closing the parameter list of " + name.text)
        self.expect(";", "';' after member " + name.text)
        return Method(attrs, return_type, name.text, params, name.line)

    def param(self):
        attrs = self.attributes() if self.at("[") else []
        type_expr = self.type_expr()
        name = ""
        if self.peek().kind == "ident":
            name = self.next().text
        return Param(attrs, type_expr, name, type_expr.line)

    def type_expr(self):
        tok = self.ident("a type")
        if tok.text == "SAFEARRAY":
            self.expect("(", "'(' after SAFEARRAY")
            element = self.type_expr()
            self.expect(")", "')' closing SAFEARRAY(...)")
            base = TypeExpr("SAFEARRAY", 0, tok.line, element)
        elif tok.text in ("unsigned", "signed"):
            word = self.peek()
            if word.kind == "ident" and word.text in _MULTIWORD_BASES:
                self.next()
                base = TypeExpr(f"{tok.text} {word.text}", 0, tok.line)
            else:
                base = TypeExpr(f"{tok.text} int", 0, tok.line)
        else:
            base = TypeExpr(tok.text, 0, tok.line)
        while self.accept("*"):
            base.pointers += 1
        return base


def parse_idl(text, filename):
    return Parser(text, filename).parse()
