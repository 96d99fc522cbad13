// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

class QStyleOptionGroupBox;

namespace quellmark {

// The platform's style with the two habits of the classic dialog look that the window's design
// relies on: a group box draws its frame line through the middle of its caption, so the controls
// placed just below the caption stay clear of the line; and a control with the focus always
// shows it, however the focus came, whether or not the control is the default button or holds
// anything to mark.
class WindowStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit WindowStyle(const QString &baseStyleName);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;

private:
    void drawGroupBoxFrame(const QStyleOptionGroupBox *box, QPainter *painter, const QWidget *widget) const;
};

}  // namespace quellmark
