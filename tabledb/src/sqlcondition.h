#pragma once
// The caller's text that load scripts 30 and 31 put into their query: a
// table with an optional condition ("ItemPresent WHERE UserId=10"), or a
// condition alone ("kind=2"). It is read token by token against a small
// grammar of plain conditions:
//
//   from      := name [WHERE condition] [order]
//   where     := condition [order]
//   condition := term {(AND | OR) term}
//   term      := NOT term | "(" condition ")" | value test
//   test      := compare value | IS [NOT] NULL | [NOT] LIKE value
//              | [NOT] IN "(" value {"," value} ")" | [NOT] BETWEEN value AND value
//   order     := ORDER BY name [ASC | DESC] {"," name [ASC | DESC]}
//   value     := name | number | 'text'
//
// Names are letters, digits and underscores (dotted, or in brackets);
// numbers are digits with an optional sign and fraction; texts in single
// quotes ('' for a quote) may hold any bytes. The query keeps the text as
// written with every quoted text replaced by "?", and the texts are bound as
// parameters, so nothing a caller quotes reaches the SQL. Anything else
// (statement separators, comment markers, double quotes, an unclosed quote,
// calls, sub-queries) refuses the whole text.
#include <string>
#include <vector>

namespace SQLScript
{
struct BoundText
{
    std::string sql;                // the caller's text with "?" for each quoted text
    std::vector<std::string> texts; // the quoted texts, unquoted, in order
};

// withTable: the "from" form, else the "where" form. False when the text is
// not a plain condition (out is then unspecified).
bool BindCallerText(const std::string& text, bool withTable, BoundText& out);
} // namespace SQLScript
