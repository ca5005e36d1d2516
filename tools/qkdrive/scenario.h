#pragma once
// Scenario files: one step a line, '#' starts a comment, blanks separate the
// arguments, double quotes hold an argument with blanks (escapes \r \n \" \\).

#include <map>
#include <string>
#include <vector>

struct Step {
    std::string Where;  // "file:line", for the log and for failures
    std::string Verb;
    std::vector<std::string> Args;
};

// Splits one line into words; throws std::runtime_error on an open quote or a
// bad escape.
std::vector<std::string> SplitScenarioLine(const std::string& line);

// Reads every step of the file; throws std::runtime_error naming file:line.
std::vector<Step> ReadScenario(const std::string& path);

// Replaces every "${NAME}" in the steps' arguments by values[NAME], as it is; throws
// std::runtime_error naming file:line for a name without a value or an open "${".
void ExpandVariables(std::vector<Step>& steps, const std::map<std::string, std::string>& values);
