#pragma once
// Splitting of a monitored row's parameter text into script arguments.
#include <string>
#include <vector>

// Appends the pieces of text cut at any character of separators to list and
// answers the list's size; -1 (nothing appended) without separators. A piece
// in single or double quotes keeps separators and the other quote; with
// stripQuotes the quotes are dropped, and text before an opening quote in
// the same piece is dropped too. Empty pieces are not produced and blanks
// are kept.
int SplitQuotedStdAnyOf(const char* text, const char* separators, std::vector<std::string>& list, bool stripQuotes);
