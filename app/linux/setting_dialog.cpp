// The Setting dialog: the user's position correction for the current
// module, previewed on the character while the dialog is open, whether
// the desktop starts the program with that module, and the character's
// Size.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/correction_setting.h"
#include "app/desktop_start.h"
#include "app/host_rules.h"
#include "app/linux/host_dialogs.h"
#include "character/module_session.h"
#include "engine/script_engine.h"

namespace pellamy {
namespace {

// Text that is not a number previews 0.
int32_t NumberIn(const QSpinBox& box) {
  // Works from the text as it is being typed, so an empty field or a lone "-" moves that axis to 0
  // at once.
  bool ok = false;
  const int value = box.text().toInt(&ok);
  return ok ? value : 0;
}

class SettingDialog {
 public:
  SettingDialog(const UiTexts& texts, CorrectionSetting& setting)
      : setting_(setting), result_(setting.Opening()) {
    dialog_.setWindowTitle(QString::fromUtf8(texts.settingCaption));
    auto* layout = new QVBoxLayout(&dialog_);
    // A dialog of fixed size, as the resources make them.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* group = new QGroupBox(QString::fromUtf8(texts.settingPosition), &dialog_);
    auto* grid = new QGridLayout(group);
    x_ = Spin(group);
    y_ = Spin(group);
    auto* xLabel = new QLabel(QString::fromUtf8(texts.settingHorizontal), group);
    xLabel->setBuddy(x_);
    auto* yLabel = new QLabel(QString::fromUtf8(texts.settingVertical), group);
    yLabel->setBuddy(y_);
    grid->addWidget(xLabel, 0, 0);
    grid->addWidget(x_, 0, 1);
    grid->addWidget(yLabel, 0, 2);
    grid->addWidget(y_, 0, 3);
    preview_ = new QCheckBox(QString::fromUtf8(texts.settingPreview), group);
    grid->addWidget(preview_, 1, 2, 1, 2);
    layout->addWidget(group);
    // The entry as it is now, whatever this program wrote before.
    startWithDesktop_ = new QCheckBox(QString::fromUtf8(texts.settingStartWithDesktop), &dialog_);
    startWithDesktop_->setChecked(StartsWithDesktop());
    layout->addWidget(startWithDesktop_);
    // After the box, so that the keyboard reaches the box as before.
    auto* sizeRow = new QHBoxLayout;
    size_ = new QComboBox(&dialog_);
    for (const char* choice : texts.settingSizeChoices) size_->addItem(QString::fromUtf8(choice));
    size_->setCurrentIndex(setting.OpeningScale());
    auto* sizeLabel = new QLabel(QString::fromUtf8(texts.settingSize), &dialog_);
    sizeLabel->setBuddy(size_);
    sizeRow->addWidget(sizeLabel);
    sizeRow->addWidget(size_, 1);
    layout->addLayout(sizeRow);
    auto* buttons = new QDialogButtonBox(&dialog_);
    QPushButton* ok = buttons->addButton(QString::fromUtf8(texts.ok), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8(texts.settingCancel), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);

    // Values are set while Preview is still clear, so opening moves nothing.
    x_->setValue(result_.x);
    y_->setValue(result_.y);
    preview_->setChecked(true);

    for (QSpinBox* box : {x_, y_}) {
      QObject::connect(box, &QSpinBox::textChanged, &dialog_, [this] {
        if (preview_->isChecked()) Apply(Correction{NumberIn(*x_), NumberIn(*y_)});
      });
    }
    QObject::connect(preview_, &QCheckBox::clicked, &dialog_, [this] {
      Apply(preview_->isChecked() ? Correction{x_->value(), y_->value()} : setting_.Opening());
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog_, [this] {
      result_ = Correction{x_->value(), y_->value()};
      startsWithDesktop_ = startWithDesktop_->isChecked();
      scale_ = size_->currentIndex();
      dialog_.accept();
    });
    // Cancel, Esc and closing the window all put the opening pair back.
    QObject::connect(&dialog_, &QDialog::rejected, &dialog_, [this] { Apply(setting_.Opening()); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog_, &QDialog::reject);
  }
  virtual ~SettingDialog() = default;

  bool Run() { return dialog_.exec() == QDialog::Accepted; }
  const Correction& Result() const { return result_; }
  bool StartsWithDesktopChosen() const { return startsWithDesktop_; }
  int32_t ScaleChosen() const { return scale_; }

 private:
  static QSpinBox* Spin(QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(kCorrectionMin, kCorrectionMax);
    return box;
  }

  void Apply(const Correction& correction) { setting_.Preview(correction); }

  CorrectionSetting& setting_;
  Correction result_;
  QDialog dialog_;
  QSpinBox* x_ = nullptr;
  QSpinBox* y_ = nullptr;
  QCheckBox* preview_ = nullptr;
  QCheckBox* startWithDesktop_ = nullptr;
  QComboBox* size_ = nullptr;
  bool startsWithDesktop_ = false;
  int32_t scale_ = kScaleAutomatic;
};

}  // namespace

void ShowSettingDialog(const UiTexts& texts, ModuleSession& session, const UseScale& useScale) {
  ScriptEngine* engine = session.CurrentEngine();
  if (engine == nullptr) return;
  CorrectionSetting setting(session, *engine, useScale);
  SettingDialog dialog(texts, setting);
  if (dialog.Run())
    setting.Keep(dialog.Result(), dialog.StartsWithDesktopChosen(), dialog.ScaleChosen());
}

}  // namespace pellamy
