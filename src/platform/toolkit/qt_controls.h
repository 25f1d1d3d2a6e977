#pragma once
// Qt controls with the semantics the handlers rely on.
#include "platform/toolkit/controls.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <optional>

namespace kelvro {

QString toQString(const std::string& s);
std::string fromQString(const QString& s);

// The bar holds the mouse from a left press until that button is released,
// so the release reaches onMouseUp also outside it (x < 0 or x >= width).
// Other buttons report a release only over the bar.
class QtProgressBar : public QProgressBar, public ProgressBar {
public:
    explicit QtProgressBar(QWidget* parent = nullptr);
    int max() const override { return max_; }
    void setMax(int max) override;
    int position() const override { return position_; }
    void setPosition(int position) override;
    bool showsAlike(int a, int b) const override;

    // What assistive technology reads as the bar's value: the position the
    // next tick would copy while the bar follows one (ticks that would move
    // no pixel may be skipped), else the position.
    int accessiblePosition() const;
    // Set by the window: that position while the bar follows a track.
    std::function<std::optional<int>()> livePosition;

    std::function<void(Qt::MouseButton, int x, int y)> onMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show();
    void moveTo(int value);
    int filledPixels(int value) const;
    int max_ = 100;
    int position_ = 0;
    bool holding_ = false;
};

// Its click handler runs whenever the state changes, by the user or by code,
// and never when setChecked() keeps the state.
class QtCheckBox : public QCheckBox, public CheckState {
public:
    QtCheckBox(const QString& text, QWidget* parent);
    bool checked() const override { return isChecked(); }
    void setChecked(bool on);  // may raise the click handler, and its error
    std::function<void()> onClick;
};

// A menu command whose check mark only the program changes.
class MenuItem {
public:
    MenuItem(QAction* action, std::function<void()> handler);
    QAction* action() const { return action_; }
    bool checked() const { return action_->isChecked(); }
    void setChecked(bool on) { action_->setChecked(on); }
    bool enabled() const { return action_->isEnabled(); }
    void setEnabled(bool on) { action_->setEnabled(on); }

private:
    QAction* action_;
};

QPushButton* makeButton(QWidget* parent, const QString& text, QRect geometry, std::function<void()> onClick);

class QtLabel : public QLabel, public TextLabel {
public:
    using QLabel::QLabel;
    std::string text() const override { return fromQString(QLabel::text()); }
    void setText(std::string_view text) override;
};

}  // namespace kelvro
