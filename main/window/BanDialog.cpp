// SPDX-License-Identifier: GPL-3.0-or-later
#include "BanDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AddressRange.h"
#include "BanDuration.h"

namespace quellmark {

// Asks for the address or range, duration and reason of a ban and leaves the banning to the
// caller, who reads range(), durationMs() and reason(). Every edit of the address runs
// checkAddress(), which parses it through range() and enables the Ban button only when that
// succeeds.
BanDialog::BanDialog(const QString &who, const QString &address, QWidget *parent)
    : QDialog(parent)
    , address_(new QLineEdit(address, this))
    , duration_(new QComboBox(this))
    , reason_(new QLineEdit(this))
    , problem_(new QLabel(this))
{
    setObjectName(QStringLiteral("BanDialog"));
    setWindowTitle(QStringLiteral("Quellmark - Ban address"));
    address_->setObjectName(QStringLiteral("EBanAddress"));
    duration_->setObjectName(QStringLiteral("CBBanDuration"));
    reason_->setObjectName(QStringLiteral("EBanReason"));
    // Each entry carries its milliseconds as data, which durationMs() reads back, so the wording
    // can change freely. Zero stands for a ban without an end.
    for (const std::int64_t ms : Durations)
        duration_->addItem(ms == 0 ? QStringLiteral("until lifted") : QString::fromStdString(describeDuration(ms)),
                           QVariant::fromValue(ms));
    // Preselects the second entry of Durations; reordering that list changes the default.
    duration_->setCurrentIndex(1);
    reason_->setPlaceholderText(QStringLiteral("for the player and the log"));

    auto *intro = new QLabel(
        QStringLiteral("Ban the address of %1; its connections end, and new ones are turned away.").arg(who), this);
    intro->setTextFormat(Qt::PlainText);  // a name is shown as it is, never as markup
    intro->setWordWrap(true);
    problem_->setObjectName(QStringLiteral("LBanProblem"));
    auto *form = new QFormLayout;
    // Each label is its box's buddy: assistive technology names the box by it.
    form->addRow(QStringLiteral("Address or range:"), address_);
    form->addRow(QStringLiteral("Duration:"), duration_);
    form->addRow(QStringLiteral("Reason:"), reason_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // The accept role makes the box emit accepted(), which closes the dialog as accepted.
    ban_ = buttons->addButton(QStringLiteral("Ban"), QDialogButtonBox::AcceptRole);
    ban_->setObjectName(QStringLiteral("BBan"));
    ban_->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(address_, &QLineEdit::textChanged, this, &BanDialog::checkAddress);
    // The address was filled in before the signal was connected, so the first check has to be made
    // by hand.
    checkAddress();
    // The address is usually given already, so typing starts at the reason.
    reason_->setFocus();
}

std::optional<AddressRange> BanDialog::range() const
{
    // Blanks around a pasted address are cut off before parsing. The caller gets nullopt for text
    // that does not parse, the same test that governs the button.
    return AddressRange::parse(address_->text().trimmed().toStdString());
}

std::int64_t BanDialog::durationMs() const
{
    return duration_->currentData().toLongLong();
}

QString BanDialog::reason() const
{
    return reason_->text().trimmed();
}

void BanDialog::checkAddress()
{
    const bool valid = range().has_value();
    ban_->setEnabled(valid);
    problem_->setText(valid ? QString()
                            : QStringLiteral("Not an IPv4 or IPv6 address or range, such as 192.0.2.0/24."));
    // The label is hidden, not just emptied, so that it takes no room in the layout while the
    // address is valid.
    problem_->setVisible(!valid);
}

}  // namespace quellmark
