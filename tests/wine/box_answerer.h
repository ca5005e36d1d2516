#pragma once
// Answers the message boxes that the code under test opens on this thread, from
// inside their modal loops, as a person would: each box's text is recorded, and the
// answer given for it (after anything the person would do first, such as closing a
// program that holds a file) names the button to press: IDRETRY, IDCANCEL, IDOK, ...

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

using BoxAnswer = std::function<int(const std::string& text)>;

// Starts answering the boxes captioned caption; StopAnsweringBoxes ends it and gives
// the texts of the boxes answered, in order.
void AnswerBoxesWith(const std::string& caption, const BoxAnswer& answer);
std::vector<std::string> StopAnsweringBoxes();
