/*
 * Writes the manual page and the bash and zsh completion scripts by walking the CLI11 subcommands
 * and their options. All three writers filter options through Shown and spell them with Spellings,
 * so hiding or renaming an option changes each output alike. The manual page also takes its usage
 * lines from Synopsis and its examples from kExamples, and passes the option table's text through
 * Roff. Output goes to the stream as it is made, so an exception leaves a partial page behind.
 */
#include "host/cli_docs.h"

#include <map>
#include <stdexcept>

namespace zemwma {

namespace {

struct Example {
    const char* command;
    const char* text;
};

// One or more examples per command, in the order the manual shows them.
constexpr Example kExamples[] = {
    {"register", "zemwma register"},
    {"unregister", "zemwma unregister"},
    {"info", "zemwma info song.wma"},
    {"info", "zemwma info song.wma --json"},
    {"decode", "zemwma decode song.wma song.wav"},
    {"decode", "zemwma decode song.wma - --start-ms 60000 --frames 44100 > minute.pcm"},
    {"encode", "zemwma encode song.flac song.wma --profile 2"},
    {"profiles", "zemwma profiles"},
    {"tags", "zemwma tags song.wma --set Title='Night Train' --set Track=3"},
    {"tags", "zemwma tags song.wma --add-marker 90000:Chorus --json"},
    {"broadcast", "zemwma broadcast song.wav --port 8080 --loop"},
    {"typelib", "zemwma typelib"},
    {"demo", "zemwma demo --out /tmp/zemwma-demo"},
};

std::vector<const char*> ExamplesOf(const std::string& command) {
    std::vector<const char*> found;
    for (const Example& e : kExamples)
        if (command == e.command) found.push_back(e.text);
    // A subcommand added without an entry in kExamples ends WriteManPage here; the completions do
    // not look at the examples.
    if (found.empty()) throw std::logic_error("the manual has no example for the command " + command);
    return found;
}

// Text for roff: a leading dot or quote would start a request, a backslash an escape.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare hyphen may be typeset as a typographic one; \- keeps the minus that a reader
            // can copy into a shell, so --json becomes \-\-json.
            out += "\\-";
        } else {
            out += c;
        }
    }
    // Only the start of the whole text is guarded, because roff looks for requests at the start of
    // a line. The zero-width \& goes in front: .wma becomes \&.wma.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// The names an option is given on the command line, long ones first.
std::vector<std::string> Spellings(const CLI::Option& option) {
    // Stays empty for a purely positional argument, so Synopsis tests get_positional before it
    // takes the front element.
    std::vector<std::string> names;
    for (const std::string& n : option.get_lnames()) names.push_back("--" + n);
    for (const std::string& n : option.get_snames()) names.push_back("-" + n);
    return names;
}

std::string Join(const std::vector<std::string>& parts, const std::string& glue) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : glue) + p;
    return out;
}

// In CLI11 an empty group marks an option as hidden. WriteBashCompletion adds --help back by hand.
bool Shown(const CLI::Option& option) { return !option.get_group().empty() && option.get_name() != "--help"; }

// Builds the usage line in the option table's order. A required positional file, a flag --json and
// a repeatable --set of type TEXT would give, after the command's name, file [--json] [--set
// TEXT]... with VALUE standing in where an option has no type name.
std::string Synopsis(const CLI::App& sub) {
    std::string line = "zemwma " + sub.get_name();
    for (const CLI::Option* o : sub.get_options()) {
        if (!Shown(*o)) continue;
        if (o->get_positional()) {
            const std::string name = o->get_name();
            line += o->get_required() ? " " + name : " [" + name + "]";
        } else {
            std::string spelled = Spellings(*o).front();
            if (o->get_items_expected_max() != 0) spelled += " " + (o->get_type_name().empty() ? "VALUE" : o->get_type_name());
            line += " [" + spelled + "]";
            if (o->get_expected_max() > 1)
                line += "...";
        }
    }
    return line;
}

}  // namespace

void WriteManPage(const CLI::App& app, const std::string& version, std::ostream& out) {
    out << ".TH ZEMWMA 1 \"\" \"zemwma " << version << "\" \"User Commands\"\n";
    out << ".SH NAME\nzemwma \\- " << Roff(app.get_description()) << "\n";
    out << ".SH SYNOPSIS\n.B zemwma\n.I command\n[options]\n.br\n.B zemwma \\-\\-version\n.br\n"
        << ".B zemwma \\-\\-help\n";
    out << ".SH DESCRIPTION\n"
        << "zemwma drives the ZemAudioFileWMA3 component through its COM interfaces, as any host would:\n"
        << "it decodes and encodes WMA files, shows and changes their tags, markers and script commands,\n"
        << "and serves a live WMA stream to network listeners. Every command that creates an object\n"
        << "registers the modules of its own installation first when their classes are missing.\n";
    out << ".SH COMMANDS\n";
    // The empty filter asks CLI11 for every subcommand; the call without an argument would return
    // just those parsed on this command line.
    for (const CLI::App* sub : app.get_subcommands({})) {
        out << ".SS " << Roff(sub->get_name()) << "\n" << Roff(sub->get_description()) << "\n";
        out << ".PP\n.nf\n" << Roff(Synopsis(*sub)) << "\n.fi\n";
        for (const CLI::Option* o : sub->get_options()) {
            if (!Shown(*o)) continue;
            const std::string names = o->get_positional() ? o->get_name() : Join(Spellings(*o), ", ");
            out << ".TP\n.B " << Roff(names) << "\n" << Roff(o->get_description()) << "\n";
        }
        out << ".PP\nExample:\n.RS\n.nf\n";
        for (const char* example : ExamplesOf(sub->get_name())) out << Roff(example) << "\n";
        out << ".fi\n.RE\n";
    }
    out << ".SH EXIT STATUS\n0 when the job is done, 1 when it failed, 2 when the command line cannot run.\n";
    out << ".SH ENVIRONMENT\n"
        << ".TP\n.B ZEM_REGISTRY_FILE\nThe registry file to use instead of the installation's own "
        << "(zemwma \\-\\-version shows which one is used).\n"
        << ".TP\n.B ZEM_NET_BIND\nThe one address the network sink listens on (default: every interface).\n";
    out << ".SH FILES\n.TP\n.I ~/.local/share/zemwma/registry.reg\n"
        << "The registry of an installed copy (under $XDG_DATA_HOME when that is set); a build folder keeps "
        << "its own, registry.reg at its top.\n";
}

void WriteBashCompletion(const CLI::App& app, std::ostream& out) {
    std::string commands;
    std::map<std::string, std::string> options;
    for (const CLI::App* sub : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : " ") + sub->get_name();
        std::vector<std::string> names{"--help"};
        for (const CLI::Option* o : sub->get_options())
            if (Shown(*o) && !o->get_positional())
                for (const std::string& n : Spellings(*o)) names.push_back(n);
        options[sub->get_name()] = Join(names, " ");
    }
    // The script takes the first word before the cursor that has no leading dash as the command.
    // Without one it offers the commands; after that, a word starting with a dash completes to
    // that command's options and anything else to file names, which is why positionals are not in
    // the lists.
    out << "# bash completion for zemwma, made from its own option table\n"
        << "_zemwma() {\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} command= i\n"
        << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "        case ${COMP_WORDS[i]} in -*) ;; *) command=${COMP_WORDS[i]}; break ;; esac\n"
        << "    done\n"
        << "    if [[ -z $command ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"" << commands << " --help --version\" -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    local options=\n"
        << "    case $command in\n";
    for (const auto& [name, list] : options) out << "        " << name << ") options=\"" << list << "\" ;;\n";
    out << "    esac\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        << "    else\n"
        << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        << "    fi\n"
        << "}\n"
        << "complete -o filenames -F _zemwma zemwma\n";
}

void WriteZshCompletion(const CLI::App& app, std::ostream& out) {
    // The text ends up inside a single-quoted zsh word, where a quote must close the string, add
    // an escaped quote and reopen it: don't becomes don'\''t. Brackets and colons separate the
    // fields of a completion spec, so they get a backslash.
    auto quoted = [](std::string text) {
        std::string out;
        for (char c : text) {
            if (c == '\'') {
                out += "'\\''";
            } else if (c == '[' || c == ']' || c == ':') {
                out += '\\';
                out += c;
            } else {
                out += c;
            }
        }
        return out;
    };
    out << "#compdef zemwma\n# zsh completion for zemwma, made from its own option table\n"
        << "_zemwma() {\n"
        << "    local -a commands\n"
        << "    commands=(\n";
    for (const CLI::App* sub : app.get_subcommands({}))
        out << "        '" << sub->get_name() << ":" << quoted(sub->get_description()) << "'\n";
    // CURRENT is 2 while the command itself is being typed. Afterwards the shift drops zemwma from
    // words and CURRENT follows it down, so _arguments sees the command as its first word.
    out << "    )\n"
        << "    if (( CURRENT == 2 )); then\n"
        << "        _describe -t commands 'zemwma command' commands\n"
        << "        _arguments '--help[show the commands and their options]' '--version[show the versions]'\n"
        << "        return\n"
        << "    fi\n"
        << "    local command=${words[2]}\n"
        << "    shift words; (( CURRENT-- ))\n"
        << "    case $command in\n";
    for (const CLI::App* sub : app.get_subcommands({})) {
        out << "        " << sub->get_name() << ")\n            _arguments \\\n";
        for (const CLI::Option* o : sub->get_options()) {
            if (!Shown(*o) || o->get_positional()) continue;
            const bool takesValue = o->get_items_expected_max() != 0;
            for (const std::string& n : Spellings(*o))
                out << "                '" << (o->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll ? "*" : "")
                    << n << "[" << quoted(o->get_description()) << "]" << (takesValue ? ":value:_files" : "")
                    << "' \\\n";
        }
        // Each option line ends in a continuation backslash, so this closing entry is needed even
        // for a command without options; it completes the remaining words as files.
        out << "                '*:file:_files' ;;\n";
    }
    // The final call makes the first completion work: zsh autoloads the file's body as the
    // function, which then defines and runs the real one.
    out << "    esac\n}\n_zemwma \"$@\"\n";
}

}  // namespace zemwma
