// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quellmark {

class AddressRange;

// "Ban address…": a small dialog that bans a player's address, or a range around it, for 15 min,
// 1 h, 1 day or until lifted, with a reason for the player and the log. The address comes filled
// in; the operator may widen it to a range (192.0.2.0/24). "Ban" stays greyed while the address
// names no address or range.
class BanDialog : public QDialog
{
    Q_OBJECT
public:
    // who: the player as the operator knows it ("player #3 "Mallory""); address: its address.
    BanDialog(const QString &who, const QString &address, QWidget *parent = nullptr);

    // The durations offered, in the order shown; 0 is until lifted.
    static constexpr std::int64_t Durations[] = {15 * 60 * 1000, 3600 * 1000, 24 * 3600 * 1000, 0};

    std::optional<AddressRange> range() const;
    std::int64_t durationMs() const;
    QString reason() const;

    QLineEdit *addressEdit() const { return address_; }
    QComboBox *durationBox() const { return duration_; }
    QLineEdit *reasonEdit() const { return reason_; }
    QPushButton *banButton() const { return ban_; }

private:
    void checkAddress();

    QLineEdit *address_ = nullptr;
    QComboBox *duration_ = nullptr;
    QLineEdit *reason_ = nullptr;
    QLabel *problem_ = nullptr;
    QPushButton *ban_ = nullptr;
};

}  // namespace quellmark
