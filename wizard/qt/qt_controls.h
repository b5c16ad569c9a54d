#pragma once

#include "wizard/page_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QValidator>

#include <functional>
#include <string_view>

// The page controls of wizard/page_controls.h over Qt widgets. "Visible" is the control's own
// shown-or-hidden state, so it reads the same before the window is on screen.
namespace wizard::qt {

// Whether the platform shows windows without any frame (no window manager draws a title bar or a
// border: Qt's VNC server, the frame buffer, offscreen): the wizard then draws titles itself.
bool framelessPlatform();

// `path` as a box or label `width` pixels wide shows it: whole when it fits, else its end (the
// folder and file names) after "…".
QString pathEnd(const QFontMetrics& metrics, const QString& path, int width);

// A fixed text of the page logic (a caption, a control name) as Qt text.
inline QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

template <typename Base, typename Widget>
class WidgetControl : public Base {
 public:
  explicit WidgetControl(Widget* widget) : widget_(widget) {}
  void setEnabled(bool enabled) override { widget_->setEnabled(enabled); }
  bool isEnabled() const override { return widget_->isEnabled(); }
  void setVisible(bool visible) override { widget_->setVisible(visible); }
  bool isVisible() const override { return !widget_->isHidden(); }
  Widget* widget() const { return widget_; }

 protected:
  Widget* widget_;
};

class QtButton : public WidgetControl<ButtonControl, QAbstractButton> {
 public:
  using WidgetControl::WidgetControl;
};

class QtLabel : public WidgetControl<LabelControl, QLabel> {
 public:
  using WidgetControl::WidgetControl;
  void setText(const std::string& text) override { widget_->setText(QString::fromStdString(text)); }
  std::string text() const override { return widget_->text().toStdString(); }
};

class QtCheck : public WidgetControl<CheckControl, QCheckBox> {
 public:
  using WidgetControl::WidgetControl;
  void setChecked(bool checked) override { widget_->setChecked(checked); }
  bool isChecked() const override { return widget_->isChecked(); }
};

class QtText : public WidgetControl<TextControl, QLineEdit> {
 public:
  // `focusTarget`, when given, takes the focus whenever the locked box would get it: a path that may
  // only be picked hands the focus to its browse button.
  // Such a box takes the focus only by a click while it is locked, so that Tab and Shift+Tab pass it
  // by (else Shift+Tab from the browse button would land in it and be sent back at once).
  QtText(QLineEdit* widget, QWidget* focusTarget = nullptr);
  void setText(const std::string& text) override { widget_->setText(QString::fromStdString(text)); }
  std::string text() const override { return widget_->text().toStdString(); }
  void setLocked(bool locked) override;
  bool isLocked() const override { return widget_->isReadOnly(); }

 private:
  QWidget* focusTarget_;
};

// A box that shows a picked path. While it cannot be typed into and the path is wider than the box,
// it shows the path's end (the folder and file names) after "…"; the whole path is always its
// tooltip.
class PathBox : public QLineEdit {
 public:
  explicit PathBox(QWidget* parent);
  // The text as the box draws it.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect textRoom() const;
};

// A label that shows a path in the room its layout gives it, shortened as a path box shows a long
// path; text() and the tooltip hold the whole path. It asks for no width of its own: a long path does
// not widen its window.
class PathLabel : public QLabel {
 public:
  explicit PathLabel(QWidget* parent);
  void setPath(const QString& path);
  // The text as the label draws it.
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class QtComboChoice : public WidgetControl<ChoiceControl, QComboBox> {
 public:
  using WidgetControl::WidgetControl;
  void clear() override { widget_->clear(); }
  void addEntry(const std::string& text) override { widget_->addItem(QString::fromStdString(text)); }
  int count() const override { return widget_->count(); }
  std::string entry(int position) const override { return widget_->itemText(position).toStdString(); }
  void select(int position) override { widget_->setCurrentIndex(position); }
  int selectedPosition() const override { return widget_->currentIndex(); }
};

class QtListChoice : public WidgetControl<ChoiceControl, QListWidget> {
 public:
  using WidgetControl::WidgetControl;
  void clear() override { widget_->clear(); }
  void addEntry(const std::string& text) override { widget_->addItem(QString::fromStdString(text)); }
  int count() const override { return widget_->count(); }
  std::string entry(int position) const override { return widget_->item(position)->text().toStdString(); }
  void select(int position) override;
  int selectedPosition() const override;
};

class QtStatus : public StatusLine {
 public:
  explicit QtStatus(QLabel* label) : label_(label) {}
  void setMessage(const std::string& text) override { label_->setText(QString::fromStdString(text)); }

 private:
  QLabel* label_;
};

// A number box's filter: a typed key goes to `acceptKey` (the paste shortcuts as the control
// character 22), and text that arrives otherwise (pasted, dropped) must satisfy `acceptText` as a
// whole. The box's own context menu is switched off.
void filterDigits(QLineEdit* box, std::function<bool(char)> acceptKey, std::function<bool(const std::string&)> acceptText);

}  // namespace wizard::qt
