#pragma once
/// The integer settings of a run by their option names: the window's entry
/// fields, then the batch tool's own. The command line, the sweeps, the
/// reports and the command the window copies all name a setting from here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analysis/run.h"
#include "sim/fields.h"

namespace batch {

/// The panel has to leave room for the line's layout; its largest side is a
/// sanity limit, not a property of the window. px.
inline constexpr FieldBounds kPanelWidth{60, 100000};
inline constexpr FieldBounds kPanelHeight{3, 100000};

/// An integer setting that can be given as an option and swept: one of the
/// window's fields, or a setting of the batch tool's own.
struct IntSetting {
  const char* Name;    ///< option name without the dashes
  std::string Column;  ///< its name in the reports
  const char* Unit;
  std::int64_t Min, Max;
  const EntryField* Field;                        ///< the window's field, or null
  void (*SetOther)(RunOptions&, std::int64_t);  ///< for a setting that is no field
  std::int64_t (*GetOther)(const RunOptions&);  ///< for a setting that is no field
  /// For a setting chosen by name (the corrector): the name of each value from
  /// Min on; the option and the sweep take the names, the reports write them.
  std::span<const char* const> Names = {};
  /// For a setting the reports name only when chosen (the profile): whether
  /// it is; null for the settings they always name.
  bool (*Chosen)(const RunOptions&) = nullptr;
  /// Whether the reports and the command line of run `o` name this setting.
  bool Named(const RunOptions& o) const { return !Chosen || Chosen(o); }
  /// The name of value `v`, or its digits for a setting without names.
  std::string Text(std::int64_t v) const;
  void Set(RunOptions& o, std::int64_t v) const {
    if (Field)
      Value(o.Settings, Field->Id) = static_cast<std::int32_t>(v);
    else
      SetOther(o, v);
  }
  /// The value Set would have given.
  std::int64_t Get(const RunOptions& o) const { return Field ? Value(o.Settings, Field->Id) : GetOther(o); }
};

/// Every such setting, in the table's order.
std::span<const IntSetting> IntSettings();
/// The setting of that option name, or null.
const IntSetting* FindSetting(std::string_view name);

}  // namespace batch
