/*
 * Adapts Qt widgets to the wizard's page controls and adds the helpers they need: event filters
 * that steer focus and screen keys, a validator for whole text, and path widgets that draw only
 * the end of a long path. Each filter object is parented to the box it watches, so it goes away
 * with that box. PathBox and PathLabel share pathEnd, which elides on the left; they differ only
 * in where their room comes from: the line edit's styled contents or the label's contents
 * rectangle.
 */
#include "wizard/qt/qt_controls.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

namespace wizard::qt {
namespace {

// The ASCII control character for Ctrl+V; acceptKey receives it for every key sequence the
// platform binds to Paste.
constexpr char kPasteKey = 22;  // Ctrl+V
// The room a line edit keeps between its frame and its text, at either side.
constexpr int kLineEditTextMargin = 2;

class FocusRule : public QObject {
 public:
  FocusRule(QLineEdit* box, QWidget* target) : QObject(box), box_(box), target_(target) {}
  // Reacts only to the box gaining focus, and always returns false so the box still handles the
  // focus event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != box_ || event->type() != QEvent::FocusIn) return false;
    if (box_->isReadOnly() && target_ != nullptr && !target_->isHidden()) {
      // A zero timer lets the focus change under way finish before the focus moves on; a hidden
      // target is skipped so the focus is not sent to nothing.
      QTimer::singleShot(0, target_, [target = target_] { target->setFocus(Qt::OtherFocusReason); });
    } else if (!box_->isReadOnly()) {
      // Deferred as well, so the selection is made after the box has processed its own focus
      // event.
      QTimer::singleShot(0, box_, [box = box_] { box->selectAll(); });
    }
    return false;
  }

 private:
  QLineEdit* box_;
  QWidget* target_;
};

class KeyRule : public QObject {
 public:
  KeyRule(QLineEdit* box, std::function<bool(char)> accept) : QObject(box), accept_(std::move(accept)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab and Shift+Tab carry a text ("\t") but type nothing: they move the focus on, from every box.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    // The key is reduced to one char: 22 for paste, 8 for Backspace, 13 for Enter, the code of an
    // ASCII character, and 0x7f for any other character.
    char typed = 0;
    if (key->matches(QKeySequence::Paste)) {
      typed = kPasteKey;
    } else if (key->key() == Qt::Key_Backspace) {
      typed = 8;
    } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      typed = 13;
    } else if (!key->text().isEmpty()) {
      const QChar first = key->text().at(0);
      typed = first.unicode() < 128 ? static_cast<char>(first.unicode()) : '\x7f';
    } else {
      return false;  // keys without a character (arrows, Home, Delete) move or edit as usual
    }
    // Returning true eats the event, so the box never sees a key that acceptKey refused.
    return !accept_(typed);  // a refused key goes no further
  }

 private:
  std::function<bool(char)> accept_;
};

class TextRule : public QValidator {
 public:
  TextRule(QObject* parent, std::function<bool(const std::string&)> accept)
      : QValidator(parent), accept_(std::move(accept)) {}
  // Only Acceptable or Invalid, never Intermediate: keys that KeyRule lets through are checked
  // here too, on the whole resulting text, and any text that fails is refused outright.
  State validate(QString& input, int&) const override {
    return accept_(input.toStdString()) ? Acceptable : Invalid;
  }

 private:
  std::function<bool(const std::string&)> accept_;
};

}  // namespace

bool framelessPlatform() {
  const QString platform = QGuiApplication::platformName();
  // The platform plugins under which no window manager decorates windows.
  return platform == "vnc" || platform == "offscreen" || platform == "linuxfb" || platform == "eglfs";
}

QtText::QtText(QLineEdit* widget, QWidget* focusTarget) : WidgetControl(widget), focusTarget_(focusTarget) {
  // The rule is installed even without a target, so an editable box still selects its text when it
  // gains the focus.
  widget->installEventFilter(new FocusRule(widget, focusTarget));
  // Applies the box's current read-only state to its focus policy from the start.
  setLocked(widget->isReadOnly());
}

void QtText::setLocked(bool locked) {
  widget_->setReadOnly(locked);
  // Without a target the focus policy is left as it is, so a locked box is still reached by Tab.
  if (focusTarget_ != nullptr) widget_->setFocusPolicy(locked ? Qt::ClickFocus : Qt::StrongFocus);
}

PathBox::PathBox(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

QRect PathBox::textRoom() const {
  // Asks the style for the contents rectangle the line edit draws in, then removes the text
  // margins and the fixed side room.
  QStyleOptionFrame frame;
  initStyleOption(&frame);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &frame, this);
  return contents.marginsRemoved(textMargins()).adjusted(kLineEditTextMargin, 0, -kLineEditTextMargin, 0);
}

QString pathEnd(const QFontMetrics& metrics, const QString& path, int width) {
  return metrics.elidedText(path, Qt::ElideLeft, width);
}

QString PathBox::shownText() const {
  // An editable box shows its whole text, so typing and the cursor look as QLineEdit draws them.
  if (!isReadOnly()) return text();
  return pathEnd(fontMetrics(), text(), textRoom().width());
}

void PathBox::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  // When the text fits, the stock painting keeps the cursor and selection; only an elided path is
  // drawn by hand, the panel first and then the text in the enabled or disabled color.
  if (shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame frame;
  initStyleOption(&frame);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  painter.drawText(textRoom(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {}

void PathLabel::setPath(const QString& path) {
  setText(path);
  setToolTip(path);
}

QString PathLabel::shownText() const { return pathEnd(fontMetrics(), text(), contentsRect().width()); }

// The size hint equals the minimum: just the margins wide and one text line high, so the layout
// alone decides the width.
QSize PathLabel::sizeHint() const { return minimumSizeHint(); }

QSize PathLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {margins.left() + margins.right(), QLabel::minimumSizeHint().height()};
}

void PathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void QtListChoice::select(int position) {
  widget_->setCurrentRow(position);
  // A negative position also clears the selection, because selectedPosition reads the selection
  // and not the current row.
  if (position < 0) widget_->clearSelection();
}

int QtListChoice::selectedPosition() const {
  const auto selected = widget_->selectedItems();
  // A list whose current item is not selected reports -1.
  return selected.isEmpty() ? -1 : widget_->row(selected.front());
}

void filterDigits(QLineEdit* box, std::function<bool(char)> acceptKey,
                  std::function<bool(const std::string&)> acceptText) {
  // Without the context menu, pasting goes only through the keyboard, where acceptKey sees it as
  // 22; dropped text still meets the validator.
  box->setContextMenuPolicy(Qt::NoContextMenu);
  box->installEventFilter(new KeyRule(box, std::move(acceptKey)));
  box->setValidator(new TextRule(box, std::move(acceptText)));
}

}  // namespace wizard::qt
