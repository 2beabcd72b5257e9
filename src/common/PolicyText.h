#pragma once
// Policy text arrives from typing, pasted documents, imported files and web
// pages, full of stray carriage returns, tabs and blank-line padding. Every
// policy text and every prompt block built from one goes through the same
// normalisation so that routing, conflicts, cards and prompts all see the same
// characters.

#include <QString>
#include <QStringView>

namespace qy {

// Deletes NUL and CR; turns each tab into a space; turns each run of spaces,
// form feeds and vertical tabs into one space; turns each run of three or
// more line feeds into exactly two; trims (JavaScript whitespace). One pass.
QString normalizePolicyText(QStringView text);

} // namespace qy
