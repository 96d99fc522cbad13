// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace quellmark {

// The caption of every error box.
inline const QString ApplicationTitle = QStringLiteral("Quellmark Server");

// A message ending in a character that sorts after "." (a letter or a digit) gets a full stop;
// one ending in ".", an apostrophe or a closing parenthesis is shown as it is.
QString withFullStop(const QString &message);

// Whether nobody could see or close an error box: QUELLMARK_HEADLESS=1, which the tests and the
// package test set for a window on the offscreen platform.
bool headless();

// Writes message, with its full stop, to standard error as one line "Quellmark Server: ...".
void printError(const QString &message);

// Writes message to standard error and, with a display, shows it in a modal box with the error icon and one OK button,
// and returns when the operator has closed it. Its own event loop goes on serving the players meanwhile.
void showErrorBox(QWidget *parent, const QString &message);

}  // namespace quellmark
