// The About dialog: an icon and five texts, each the caller's or the host's
// own.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/linux/host_dialogs.h"
#include "app/ui_texts.h"

namespace pellamy {
namespace {

constexpr int kIconSize = 32;
constexpr char kHostComment[] = PELLAMY_TEXT_HOST_COMMENT_HOME_LABEL
    "\n" PELLAMY_TEXT_HOST_COMMENT_HOME "\n\n" PELLAMY_TEXT_HOST_COMMENT_MAIL_LABEL
    "\n" PELLAMY_TEXT_HOST_COMMENT_MAIL;

// A given text is shown even when it is empty; only an absent one gives way to the host's own,
// which is read as UTF-8.
QString TextOr(const std::optional<QString>& given, const char* own) {
  return given ? *given : QString::fromUtf8(own);
}

QLabel* Line(QDialog& dialog, const QString& text) {
  auto* label = new QLabel(text, &dialog);
  // The text may come from a module. Under Qt's default automatic format, text that looks like
  // HTML would be rendered as markup instead of shown as written.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

QFrame* Rule(QDialog& dialog) {
  auto* rule = new QFrame(&dialog);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  return rule;
}

}  // namespace

// Blocks in exec until the dialog is closed, so the references its handlers capture stay valid
// while they can run. The widgets are children of the dialog, which lives on the stack and deletes
// them on return.
void ShowAboutDialog(const UiTexts& texts, const QIcon& programIcon,
                     const AboutContents& contents) {
  QDialog dialog;
  dialog.setWindowTitle(TextOr(contents.caption, PELLAMY_TEXT_HOST_CAPTION));
  auto* layout = new QVBoxLayout(&dialog);
  // A dialog of fixed size, as the resources make them.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* icon = new QLabel(&dialog);
  icon->setObjectName("icon");
  // A null icon would leave an empty space, so the program's icon takes its place.
  icon->setPixmap((contents.icon.isNull() ? programIcon : contents.icon).pixmap(kIconSize));
  icon->setAlignment(Qt::AlignHCenter);
  layout->addWidget(icon);
  layout->addWidget(Rule(dialog));
  QLabel* name = Line(dialog, TextOr(contents.name, PELLAMY_TEXT_HOST_NAME));
  name->setObjectName("name");
  layout->addWidget(name);
  QLabel* version = Line(dialog, TextOr(contents.version, PELLAMY_TEXT_HOST_VERSION));
  version->setObjectName("version");
  layout->addWidget(version);
  QLabel* credit = Line(dialog, TextOr(contents.credit, PELLAMY_TEXT_HOST_CREDIT));
  credit->setObjectName("credit");
  layout->addWidget(credit);
  layout->addWidget(Rule(dialog));
  QLabel* comment = Line(dialog, TextOr(contents.comment, kHostComment));
  comment->setObjectName("comment");
  // The layout fixes the dialog's size and the user cannot widen it, so a long comment has to
  // wrap.
  comment->setWordWrap(true);
  layout->addWidget(comment);
  layout->addWidget(Rule(dialog));
  // Created ahead of the trust section, which may add a button to it, but placed in the layout
  // last.
  auto* buttons = new QDialogButtonBox(&dialog);
  // Without a trust state the whole section is left out, the forget button too, even when
  // contents.forget is set.
  if (!contents.trustState.isEmpty()) {
    QLabel* trust = Line(dialog, contents.trustState);
    trust->setObjectName("trust");
    layout->addWidget(trust);
    if (contents.forget) {
      QPushButton* forget = buttons->addButton(contents.forgetLabel, QDialogButtonBox::ResetRole);
      QObject::connect(forget, &QPushButton::clicked, &dialog, [&contents, forget, trust] {
        // A button of ResetRole does not close the dialog, so the display must follow: the button
        // goes dead after one click, and the line stating the forgotten answer is hidden.
        contents.forget();
        forget->setEnabled(false);
        trust->hide();
      });
    }
    layout->addWidget(Rule(dialog));
  }
  QPushButton* ok = buttons->addButton(QString::fromUtf8(texts.ok), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace pellamy
