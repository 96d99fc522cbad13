// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPushButton;
class QTreeWidget;

namespace quellmark {

class Server;

// "Bans…": a window of its own beside the main window, not modal, with one line per ban in force
// (address or range, since, until, reason, by whom), following every change from any face; Lift
// lifts the selected ban.
class BansWindow : public QWidget
{
    Q_OBJECT
public:
    explicit BansWindow(Server &server, QWidget *parent = nullptr);

    QTreeWidget *list() const { return list_; }
    QPushButton *liftButton() const { return lift_; }

    void showBans();
    void liftSelected();

private:
    Server &server_;
    QTreeWidget *list_ = nullptr;
    QPushButton *lift_ = nullptr;
    QPushButton *close_ = nullptr;
};

}  // namespace quellmark
