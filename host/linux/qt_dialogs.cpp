// Dialogs of the scripts: message boxes, input dialogs and the open-file
// dialog, as Qt widgets.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include "host/linux/cp932_text.h"
#include "host/linux/file_filters.h"
#include "host/linux/linux_host.h"
#include "host/linux/qt_text.h"
#include "host/portable/message_box_buttons.h"
#include "host/portable/window_placement.h"
#include "host/text.h"

namespace pellamy {
namespace {

QMessageBox::Icon IconOf(uint32_t style) {
  // Only bits 4 to 7 are compared, so whatever else the style carries does not disturb the match.
  switch (style & 0xF0) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Several answers share a role, so a role cannot tell which button was pressed; ShowMessageBox
// matches the button itself instead.
QMessageBox::ButtonRole RoleOf(int32_t answer) {
  switch (answer) {
    case kIdOk:
    case kIdYes:
    case kIdRetry:
    case kIdTryAgain:
    case kIdContinue:
      return QMessageBox::AcceptRole;
    case kIdNo:
      return QMessageBox::NoRole;
    case kIdCancel:
    case kIdAbort:
      return QMessageBox::RejectRole;
    default:
      return QMessageBox::ActionRole;
  }
}

// The password character as the script gives it: a cp932 code, a
// double-byte one with its lead byte high.
QChar PasswordCharacter(int32_t code) {
  // Only the low 16 bits count: 0x2A becomes one byte, 0x8194 the two bytes 0x81 0x94. Zero gives
  // a null QChar, which ShowInputDialog takes as no masking.
  const auto value = static_cast<uint32_t>(code) & 0xFFFF;
  if (value == 0) return QChar();
  std::string bytes;
  if (value > 0xFF) bytes.push_back(static_cast<char>(value >> 8));
  bytes.push_back(static_cast<char>(value & 0xFF));
  const QString text = FromCp932(bytes);
  return text.isEmpty() ? QChar() : text.front();
}

// Shows the script's own masking character in place of the style's.
class MaskStyle final : public QProxyStyle {
 public:
  explicit MaskStyle(QChar mask) : mask_(mask) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_LineEdit_PasswordCharacter) return mask_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

 private:
  QChar mask_;
};

// Keeps an edit field's text within the cp932 bytes a script receives.
QString WithinLimit(const QString& text) {
  const std::string utf8 = text.toStdString();
  const std::string cut = CutUtf8ToCp932Bytes(utf8, kInputTextMaxChars);
  // A cut only shortens, so equal sizes mean nothing was removed and the original is returned
  // without a conversion back.
  return cut.size() == utf8.size() ? text : QString::fromStdString(cut);
}

// A module's texts are cp932: a character it lacks ("é") would reach the
// script as '?', so the field refuses it.
bool Cp932Holds(const QString& text) {
  std::string bytes;
  return Utf8ToCp932(text.toStdString(), bytes);
}

QString HeldByCp932(const QString& text) {
  if (Cp932Holds(text)) return text;
  QString held;
  // Goes by whole code points, not UTF-16 units, so a surrogate pair is tested as one character.
  // "aéb" comes back as "ab".
  for (const uint32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    if (Cp932Holds(one)) held += one;
  }
  return held;
}

class Cp932Validator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    // Invalid, unlike Intermediate, makes the line edit undo the change and emit inputRejected,
    // which shows the refusal note. A paste holding one refused character is refused whole.
    return Cp932Holds(input) ? Acceptable : Invalid;
  }
};

}  // namespace

int32_t QtDialogService::ShowMessageBox(WindowHandle, const std::string& text,
                                        const std::string& caption, uint32_t style) {
  const MessageBoxButtons set = ButtonsForStyle(style);
  QMessageBox box(IconOf(style), FromCp932(caption), FromCp932(text));
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  QAbstractButton* escape = nullptr;
  std::vector<std::pair<QAbstractButton*, int32_t>> buttons;
  for (int32_t answer : set.answers) {
    // Without a buttonLabel function, or when it returns null, the button reads OK.
    const char* label = texts.buttonLabel ? texts.buttonLabel(answer) : nullptr;
    QPushButton* button =
        box.addButton(QString::fromUtf8(label != nullptr ? label : "OK"), RoleOf(answer));
    buttons.emplace_back(button, answer);
    if (answer == set.defaultAnswer) box.setDefaultButton(button);
    if (answer == set.escapeAnswer) escape = button;
  }
  // Still null when no button carries the escape answer; Qt then looks for a suitable button
  // itself.
  box.setEscapeButton(escape);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const auto& [button, answer] : buttons) {
    if (button == clicked) return answer;
  }
  // Closing the box without a matching button falls through to the escape answer, or to the
  // default one when escapeAnswer is 0.
  return set.escapeAnswer != 0 ? set.escapeAnswer : set.defaultAnswer;
}

int32_t QtDialogService::ShowInputDialog(InputDialog& input) {
  // Lives until the function returns, on cancel as well, so the count of open dialogs falls again
  // on either path.
  OwnedDialogScope owned;
  QDialog dialog;
  dialog.setWindowTitle(QString::fromUtf8(texts.inputCaption));
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(&dialog);
  // A dialog of fixed size, as the resources make them.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* prompt = new QLabel(FromCp932(input.prompt), &dialog);
  prompt->setTextFormat(Qt::PlainText);
  layout->addWidget(prompt);

  // Says why a character typed was refused, under the field, from the first
  // refusal on.
  auto* refused = new QLabel(QString::fromUtf8(texts.inputRefused), &dialog);
  refused->setTextFormat(Qt::PlainText);
  refused->setWordWrap(true);
  refused->hide();

  QLineEdit* line = nullptr;
  QPlainTextEdit* lines = nullptr;
  std::unique_ptr<MaskStyle> maskStyle;
  if (input.multiLine) {
    lines = new QPlainTextEdit(&dialog);
    lines->setPlainText(FromCp932(input.text));
    // Filters first by character, then by length. Both steps only remove text, so comparing sizes
    // is enough to see a change: "aéb" shrinks from 3 to 2, which shows the note and rewrites the
    // field as "ab".
    QObject::connect(lines, &QPlainTextEdit::textChanged, lines, [lines, refused] {
      const QString text = lines->toPlainText();
      const QString held = HeldByCp932(text);
      if (held.size() != text.size()) refused->show();
      const QString kept = WithinLimit(held);
      if (kept.size() == text.size()) return;
      // Without the blocker setPlainText would emit textChanged and enter this handler again. It
      // also puts the cursor at the start, hence the move to the end.
      QSignalBlocker block(lines);
      lines->setPlainText(kept);
      lines->moveCursor(QTextCursor::End);
    });
    layout->addWidget(lines);
  } else {
    line = new QLineEdit(&dialog);
    line->setText(WithinLimit(FromCp932(input.text)));
    line->setValidator(new Cp932Validator(line));
    const QChar mask = PasswordCharacter(input.passwordChar);
    if (!mask.isNull()) {
      maskStyle = std::make_unique<MaskStyle>(mask);
      // setStyle takes no ownership, so maskStyle keeps the style alive while the dialog runs.
      line->setStyle(maskStyle.get());
      line->setEchoMode(QLineEdit::Password);
    }
    // textEdited comes from the user's edits and not from setText, so shortening the text here
    // does not call the handler again.
    QObject::connect(line, &QLineEdit::textEdited, line, [line](const QString& text) {
      const QString kept = WithinLimit(text);
      if (kept.size() != text.size()) line->setText(kept);
    });
    QObject::connect(line, &QLineEdit::inputRejected, refused, &QLabel::show);
    layout->addWidget(line);
  }
  layout->addWidget(refused);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton(QString::fromUtf8(texts.ok), QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromUtf8(texts.cancel), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);

  // The size has to be settled first, since the placement uses the dialog's final width and
  // height. With no cursor position to go by, placement is left to the toolkit.
  dialog.adjustSize();
  ScreenPoint cursor;
  if (desktop_.CursorPosition(cursor)) {
    const Rect placed = CenterWindowInArea(Rect{0, 0, dialog.width(), dialog.height()}, cursor.x,
                                           cursor.y, desktop_.WorkArea(cursor));
    dialog.move(placed.left, placed.top);
  }
  if (line != nullptr) line->setFocus();
  if (lines != nullptr) lines->setFocus();
  dialog.activateWindow();
  // Leaving here keeps input.text as the caller passed it.
  if (dialog.exec() != QDialog::Accepted) return kIdCancel;
  const QString entered = line != nullptr ? line->text() : lines->toPlainText();
  std::string text = Utf8ToCp932Lossy(entered.toStdString());
  if (input.multiLine) {
    // The edit field's line breaks are CR LF, as scripts expect them.
    std::string withCr;
    // Works on bytes: the second byte of a cp932 pair is never below 0x40, so a '\n' is always a
    // real line break. "a\nb" grows from 3 to 4 bytes.
    for (char ch : text) {
      if (ch == '\n') withCr += '\r';
      withCr += ch;
    }
    text = withCr;
  }
  input.text = text;
  return kIdOk;
}

bool QtDialogService::ShowOpenFileDialog(const OpenFileRequest& request, std::string& path) {
  QFileDialog dialog;
  // Set before the other properties, as Qt asks for this option.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  QStringList filters;
  for (const std::string& f : ToolkitFileFilters(request.filter))
    filters << QString::fromStdString(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // Converted to UTF-8 before the slashes are changed: in cp932 the byte 0x5C can be the second
  // half of a character, while in UTF-8 it is always a backslash.
  std::string folder = Cp932ToUtf8(request.initialFolder);
  for (char& ch : folder) {
    if (ch == '\\') ch = '/';
  }
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  if (!request.fileName.empty()) dialog.selectFile(FromCp932(request.fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  std::string chosen;
  // A chosen name that cp932 cannot hold is reported as no choice, and path stays as it was.
  if (!Utf8ToCp932(dialog.selectedFiles().front().toStdString(), chosen)) return false;
  path = chosen;
  return true;
}

}  // namespace pellamy
