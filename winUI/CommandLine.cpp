/*
 * Turns the program's arguments into start-up options and a numeric setting into a thread
 * priority. JoinArguments makes one text, SplitCommandLine cuts a text into words and
 * ParseCommandLine reads the options from them. The first adds the quotes that the second removes,
 * so a path with spaces stays one word.
 */
#include "winUI/CommandLine.h"

#include <cctype>
#include <strings.h>

std::vector<std::string> SplitCommandLine(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    // With twelve words given, the last two are dropped.
    while (words.size() < static_cast<size_t>(MAX_COMMAND_WORDS)) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size())
            break;
        // A quote counts only at the start of a word: "a b" is one word, but x"a b" splits at the
        // space.
        if (text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            const size_t end = close == std::string::npos ? text.size() : close;
            words.push_back(text.substr(i + 1, end - i - 1));
            i = close == std::string::npos ? text.size() : close + 1;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string JoinArguments(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // An empty argument becomes a pair of quotes, so splitting gives it back as an empty word.
        bool quote = word.empty();
        for (char c : word)
            quote = quote || std::isspace(static_cast<unsigned char>(c));
        if (!text.empty())
            text += ' ';
        text += quote ? "\"" + word + "\"" : word;
    }
    return text;
}

CommandLineOptions ParseCommandLine(const std::vector<std::string>& words)
{
    CommandLineOptions options;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty() || word[0] != '-')
            continue;
        const char* option = word.c_str() + 1;
        const bool has_next = i + 1 < words.size();
        if (strcasecmp(option, "floppyimage") == 0 || strcasecmp(option, "floppy") == 0) {
            // Takes the next word even if it starts with a dash. As the last word, this option
            // leaves floppy unset.
            if (has_next)
                options.floppy = words[++i];
        } else if (strcasecmp(option, "model") == 0) {
            options.model = has_next ? words[++i] : std::string();
        }
    }
    return options;
}

platform::ThreadPriority PriorityFromSetting(int value, platform::ThreadPriority outside)
{
    using P = platform::ThreadPriority;
    static const P table[] = {P::Idle, P::Lowest, P::BelowNormal, P::Normal, P::AboveNormal, P::Highest};
    // The range test guards the table: 5 gives Highest, while -1 and 6 give the caller's fallback.
    return value >= 0 && value <= 5 ? table[value] : outside;
}
