// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowStyle.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QStyleOption>

namespace quellmark {

namespace {

constexpr int CaptionLeft = 8;  // where a group box's caption starts
constexpr int CaptionGap = 2;  // the frame line stops this far before and after the caption

bool plainGroupBox(const QStyleOptionComplex *option)
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    return box && !(box->subControls & QStyle::SC_GroupBoxCheckBox);
}

}  // namespace

WindowStyle::WindowStyle(const QString &baseStyleName)
    : QProxyStyle(baseStyleName)
{ }

QRect WindowStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                                  const QWidget *widget) const
{
    if (control != CC_GroupBox || !plainGroupBox(option))
        return QProxyStyle::subControlRect(control, option, part, widget);
    const auto *box = static_cast<const QStyleOptionGroupBox *>(option);
    const QRect &whole = box->rect;
    const int captionHeight = box->fontMetrics.height();
    // The frame line runs through the middle of the caption.
    const QRect frame = whole.adjusted(0, captionHeight / 2 - 1, 0, 0);
    switch (part) {
    case SC_GroupBoxFrame:
        return frame;
    case SC_GroupBoxLabel:
        if (box->text.isEmpty())
            return QRect();
        return QRect(whole.left() + CaptionLeft, whole.top(), box->fontMetrics.horizontalAdvance(box->text),
                     captionHeight);
    case SC_GroupBoxContents:
        // Below the caption and inside the frame's lines.
        return QRect(QPoint(whole.left() + 2, whole.top() + captionHeight),
                     QPoint(whole.right() - 2, whole.bottom() - 2));
    default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (control != CC_GroupBox || !plainGroupBox(option)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto *box = static_cast<const QStyleOptionGroupBox *>(option);
    if (box->subControls & SC_GroupBoxFrame)
        drawGroupBoxFrame(box, painter, widget);
    QStyleOptionGroupBox rest(*box);
    rest.subControls = box->subControls & ~SC_GroupBoxFrame;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}

void WindowStyle::drawGroupBoxFrame(const QStyleOptionGroupBox *box, QPainter *painter, const QWidget *widget) const
{
    // An etched line, a shadow with a light line beside it, with a gap where the caption goes.
    // Drawn here rather than by the base style, which may put its frame below the caption
    // whatever rectangle it is given.
    const QRect frame = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    const QRect caption = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    painter->save();
    QRegion around(box->rect);
    if (caption.isValid())
        around -= caption.adjusted(-CaptionGap, 0, CaptionGap, 0);
    painter->setClipRegion(painter->hasClipping() ? painter->clipRegion() & around : around);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(box->palette.color(QPalette::Mid));
    painter->drawRect(frame.adjusted(0, 0, -2, -2));
    painter->setPen(box->palette.color(QPalette::Light));
    painter->drawRect(frame.adjusted(1, 1, -1, -1));
    painter->restore();
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!(option->state & State_HasFocus))
        return;
    if (element == CE_PushButton) {
        // The default button's outline looks the same with and without the focus: mark the
        // focus inside the button.
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*option);
        focus.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    } else if (element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea *>(widget)) {
        // An empty list has no current item to mark, and a memo only a blinking caret: the
        // frame itself takes the highlight, as an edit box's does.
        painter->save();
        painter->setPen(option->palette.color(QPalette::Highlight));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The focus shows after a click as well as after a key, with a dotted line in the text's
    // colour that any background leaves visible.
    painter->save();
    QPen dotted(option->palette.color(QPalette::WindowText), 1, Qt::DotLine);
    painter->setPen(dotted);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

}  // namespace quellmark
