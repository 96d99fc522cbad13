// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "StateFile.h"

namespace quellmark {

namespace {

// A kept state is a few lines; the texts are at most 64 KiB each before escaping.
constexpr qint64 MaxFileBytes = 1024 * 1024;

// There is no default label, so a compiler can point out an item missing here. Settings leaves the
// switch for the last return, which also gives the function a value on every path.
QString optionOf(KeptItem item)
{
    switch (item) {
    case KeptItem::Status:
        return QStringLiteral("--status");
    case KeptItem::Host:
        return QStringLiteral("--host");
    case KeptItem::Welcome:
        return QStringLiteral("--welcome");
    case KeptItem::Settings:
        break;
    }
    return QStringLiteral("--settings");
}

QString nameOf(KeptItem item)
{
    switch (item) {
    case KeptItem::Status:
        return QStringLiteral("game status");
    case KeptItem::Host:
        return QStringLiteral("game host");
    case KeptItem::Welcome:
        return QStringLiteral("welcome text");
    case KeptItem::Settings:
        break;
    }
    return QStringLiteral("settings text");
}

// The order in which takeUp() goes through the items and names them in its lines. A new KeptItem
// has to be added here too: a list too short would be filled up with the enum's zero, Status, and
// the new item would not be taken up.
constexpr std::array<KeptItem, KeptItemCount> Items = {KeptItem::Status, KeptItem::Host, KeptItem::Welcome,
                                                       KeptItem::Settings};

}  // namespace

KeptState::KeptState(const QString &directory, const QString &codePage, QObject *parent)
    : QObject(parent)
    , path_(QDir(directory).absoluteFilePath(QLatin1String(FileName)))
    , codePage_(codePage.toStdString())
{
    // takeUp() copies only entries out of the file it parsed, so whatever save() writes carries
    // the code page of this run.
    file_.codePage = codePage_;
    stateFile_ = std::make_unique<StateFile>(path_);
    connect(stateFile_.get(), &StateFile::failed, this, [this](const QString &error) {
        emit problem(QStringLiteral("kept state %1 cannot be written (%2): what is set now is lost at a restart")
                         .arg(path_, error));
    });
    connect(stateFile_.get(), &StateFile::writtenAgain, this,
            [this] { emit recovered(QStringLiteral("kept state %1 written again").arg(path_)); });
}

KeptState::~KeptState() = default;

void KeptState::setOption(KeptItem item, std::string_view bytes)
{
    // Of the option only the fingerprint is remembered as the base. The bytes themselves go to
    // current_, so that a later keep() with the option's own value counts as no change.
    optionBases_[std::size_t(item)] = keptFingerprint(bytes);
    current_[std::size_t(item)] = std::string(bytes);
}

KeptState::TakenUp KeptState::takeUp(const Shown &shown)
{
    TakenUp taken;
    QFile file(path_);
    if (!file.exists()) {
        taken.lines
            << QStringLiteral("kept state: none yet at %1; what is set while the server runs is kept there").arg(path_);
        return taken;
    }
    // Each of the three failures leaves kept empty and its reason in error. The read is bounded as
    // well, in case the file grows after its size was asked.
    std::string error;
    std::optional<KeptStateFile> kept;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString().toStdString();
    else if (file.size() > MaxFileBytes)
        error = "larger than " + std::to_string(MaxFileBytes) + " bytes";
    else
        kept = KeptStateFile::parse(file.read(MaxFileBytes).toStdString(), error);
    // The file is left on the disk as it is, and file_ has no entries; the next keep() that
    // changes a value writes over it.
    if (!kept) {
        emit problem(QStringLiteral("kept state %1 cannot be read (%2); starting from the options")
                         .arg(path_, QString::fromLocal8Bit(error.c_str())));
        return taken;
    }
    QStringList used;
    bool dropped = false;
    for (const KeptItem item : Items) {
        const std::optional<KeptStateFile::Entry> &entry = (*kept)[item];
        if (!entry)
            continue;
        // Bytes set in another code page would reach the players as other characters.
        if (item != KeptItem::Status && kept->codePage != codePage_) {
            // The status is taken up whatever the code page; the host and the two texts are
            // dropped when it differs.
            taken.lines << QStringLiteral("kept state: the %1 was kept for the code page %2, not %3; dropped")
                               .arg(nameOf(item), QString::fromStdString(kept->codePage),
                                    QString::fromStdString(codePage_));
            dropped = true;
            continue;
        }
        // Say --host gave one address when the host was kept and gives another now: the
        // fingerprints differ, so the entry is dropped and the new option counts. With the option
        // unchanged they are equal and the kept value wins.
        if (entry->base != optionBases_[std::size_t(item)]) {
            taken.lines << QStringLiteral("kept state: what %1 gives changed since the %2 was kept; %1 counts")
                               .arg(optionOf(item), nameOf(item));
            dropped = true;
            continue;
        }
        // The entry goes over with its base, so the next save() writes it again. Without this, a
        // change to one item would lose the others from the file.
        file_[item] = entry;
        current_[std::size_t(item)] = entry->value;
        taken.values[std::size_t(item)] = entry->value;
        used << nameOf(item) + QLatin1Char(' ') + shown(item, entry->value);
    }
    // The summary is put before the lines on dropped items. "Nothing kept" is said only when no
    // item was used and none was dropped.
    if (!used.isEmpty())
        taken.lines.prepend(QStringLiteral("kept state taken up from %1 (written %2): %3; set while the server ran, "
                                           "over what the options give")
                                .arg(path_, QString::fromStdString(kept->written), used.join(QStringLiteral(", "))));
    else if (taken.lines.isEmpty())
        taken.lines << QStringLiteral("kept state: nothing kept at %1").arg(path_);
    // What was dropped goes from the file too.
    if (dropped)
        save();
    return taken;
}

void KeptState::keep(KeptItem item, std::string_view value)
{
    // Compared with the value in force, not with the option. With the option at "a", keep("b")
    // makes an entry, and keep("a") after it makes one again, holding "a"; only drop() and
    // forget() take entries away.
    std::string &current = current_[std::size_t(item)];
    if (current == value)
        return;
    current = std::string(value);
    file_[item] = KeptStateFile::Entry{current, optionBases_[std::size_t(item)]};
    save();
}

void KeptState::drop(KeptItem item, std::string_view optionValue)
{
    // Comes before the test below, since the new base and value must hold even when nothing was
    // kept for the item.
    setOption(item, optionValue);
    if (!file_[item])
        return;
    file_[item].reset();
    save();
}

void KeptState::forget()
{
    for (auto &entry : file_.entries)
        entry.reset();
    // Asked for even when there were no entries, so that a file takeUp() could not read goes as
    // well.
    stateFile_->remove();
}

void KeptState::save()
{
    // With the last entry gone the file is removed, not left with a heading and no items.
    if (file_.empty()) {
        stateFile_->remove();
        return;
    }
    // Qt writes a local time in ISO form without its offset. Fixing the offset first makes the
    // text end in one, such as +01:00, so that it names one moment.
    file_.written = QDateTime::currentDateTime()
                        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                        .toString(Qt::ISODate)
                        .toStdString();
    stateFile_->write(file_.format());
}

}  // namespace quellmark
