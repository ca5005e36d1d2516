/*
 * Turns a scenario text file into a list of steps, whose variables are filled in separately.
 * ReadScenario hands each line to SplitScenarioLine, takes the first word as the verb and the rest
 * as arguments, and stamps the step with its file and line. ExpandVariables rewrites the arguments
 * in place, not the verbs, and puts that stamp on its own errors. It works on words already split,
 * so a value with blanks or quotes stays within one argument.
 */
#include "scenario.h"

#include <fstream>
#include <stdexcept>

static char Unescape(char c)
{
    switch (c) {
    case 'r': return '\r';
    case 'n': return '\n';
    case '"': return '"';
    case '\\': return '\\';
    default: throw std::runtime_error(std::string("unknown escape \\") + c);
    }
}

// Reads a quoted word starting after its opening quote; returns the position after
// the closing quote.
static std::size_t ReadQuoted(const std::string& line, std::size_t i, std::string& word)
{
    while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\') {
            // A backslash that ends the line leaves i at the line's size, so the check after the
            // loop reports a missing quote.
            if (++i == line.size())
                break;
            word += Unescape(line[i]);
        } else {
            word += line[i];
        }
        ++i;
    }
    if (i == line.size())
        throw std::runtime_error("missing closing quote");
    return i + 1;
}

static bool IsBlank(char c)
{
    // The file is read in binary, so a CRLF line still ends in '\r'; counting it as blank keeps it
    // out of the last word.
    return c == ' ' || c == '\t' || c == '\r';
}

std::vector<std::string> SplitScenarioLine(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size() || line[i] == '#')
            return words;
        std::string word;
        if (line[i] == '"') {
            i = ReadQuoted(line, i + 1, word);
        } else {
            // A quote or '#' ends a bare word even without a blank: a"b c"d gives a, b c and d,
            // while a#b gives just a.
            while (i < line.size() && !IsBlank(line[i]) && line[i] != '"' && line[i] != '#')
                word += line[i++];
        }
        // Pushed even when empty, so "" passes an empty argument.
        words.push_back(word);
    }
}

std::vector<Step> ReadScenario(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open scenario " + path);
    std::vector<Step> steps;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        std::vector<std::string> words;
        try {
            words = SplitScenarioLine(line);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(where + ": " + error.what());
        }
        if (words.empty())
            continue;
        Step step{where, words.front(), {}};
        step.Args.assign(words.begin() + 1, words.end());
        steps.push_back(step);
    }
    return steps;
}

static std::string Expand(const std::string& text, const std::map<std::string, std::string>& values)
{
    std::string out;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = text.find("${", i);
        if (start == std::string::npos)
            return out + text.substr(i);
        const std::size_t end = text.find('}', start);
        if (end == std::string::npos)
            throw std::runtime_error("no closing } after ${");
        const std::string name = text.substr(start + 2, end - start - 2);
        const auto value = values.find(name);
        if (value == values.end())
            throw std::runtime_error("no value for ${" + name + "} (qkdrive --set " + name + "=VALUE)");
        out += text.substr(i, start - i) + value->second;
        // The scan resumes after the brace, so a "${" inside a value is not expanded again. In
        // "a${X}b", start is 1, end is 4 and i becomes 5.
        i = end + 1;
    }
}

void ExpandVariables(std::vector<Step>& steps, const std::map<std::string, std::string>& values)
{
    for (Step& step : steps) {
        for (std::string& arg : step.Args) {
            try {
                arg = Expand(arg, values);
            } catch (const std::runtime_error& error) {
                throw std::runtime_error(step.Where + ": " + error.what());
            }
        }
    }
}
