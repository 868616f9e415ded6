/*
 * Builds a one-field box around the current seed and reparses the text on every edit, so the OK
 * button and the value handed out rest on the same check in Seed().
 */
#include "ui/seed_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <limits>

SeedDialog::SeedDialog(QWidget* owner, std::uint32_t current) : QDialog(owner) {
  setObjectName(QStringLiteral("dlgSeed"));
  setWindowTitle(tr("Seme casuale"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(
      tr("Seme delle distanze in ingresso (da 0 a 4294967295).\nSi applica al prossimo reset "
         "(Stop, Reimposta tutto, Numero rulli)."),
      this);
  layout->addWidget(label);
  edtSeed = new QLineEdit(QString::number(current), this);
  edtSeed->setObjectName(QStringLiteral("edtSeed"));
  // Limits typing to ten digits but not to the range: 4294967296 still gets in, and Seed() turns
  // it down.
  edtSeed->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edtSeed));
  edtSeed->selectAll();
  label->setBuddy(edtSeed);
  layout->addWidget(edtSeed);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  btnOk = buttons->button(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("Annulla"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The starting text is set before this connection and is a valid seed, so OK can begin enabled.
  connect(edtSeed, &QLineEdit::textChanged, this, [this] { btnOk->setEnabled(Seed().has_value()); });
}

std::optional<std::uint32_t> SeedDialog::Seed() const {
  bool ok = false;
  const qulonglong v = edtSeed->text().toULongLong(&ok);
  // Parsing in 64 bits lets ten digits such as 9999999999 be compared rather than overflow; an
  // empty field fails the parse.
  if (!ok || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}
