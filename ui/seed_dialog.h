#pragma once
/// The small box that sets the seed of the input distances: one field, OK and
/// Annulla. OK is enabled only while the field holds a seed (0 to 4294967295).

#include <QDialog>
#include <cstdint>
#include <optional>

class QLineEdit;
class QPushButton;

class SeedDialog : public QDialog {
  Q_OBJECT
 public:
  SeedDialog(QWidget* owner, std::uint32_t current);
  /// The seed in the field, if it is one.
  std::optional<std::uint32_t> Seed() const;

  QLineEdit* edtSeed;
  QPushButton* btnOk;
};
