#include "batch/report_json.h"

#include <cmath>

#include "batch/number_text.h"

namespace batch {

namespace {

std::string JsonNum(double v) { return std::isfinite(v) ? Num(v) : "null"; }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonStats(const SampleStats& s) {
  return "{\"count\": " + std::to_string(s.Count) + ", \"mean\": " + JsonNum(s.Mean) + ", \"std\": " + JsonNum(s.Std) +
         ", \"min\": " + JsonNum(s.Min) + ", \"max\": " + JsonNum(s.Max) + "}";
}

}  // namespace

void WriteJson(std::ostream& out, const RunOptions& opt, const Summary& s) {
  const SimSettings& st = opt.Settings;
  out << "{\n";
  out << "  \"settings\": {\"rolls\": " << st.NumRolls << ", \"mean_dist_mm\": " << st.MeanD
      << ", \"var_dist_mm\": " << st.VarD << ", \"in_speed_m_min\": " << st.InVel << ", \"out_dist_mm\": " << st.OutDist
      << ", \"out_speed_m_min\": " << st.OutVel << ", \"max_vel_m_min\": " << st.MaxVel
      << ", \"max_acc_m_min_s\": " << st.MaxAcc << ", \"time_ratio_ms_s\": " << st.TimeRatio
      << ", \"space_ratio_pix_m\": " << st.SpaceRatio << ", \"panel_width\": " << opt.PanelWidth
      << ", \"panel_height\": " << opt.PanelHeight << ", \"seed\": "
      << (opt.Trace ? std::string("null") : std::to_string(opt.Seed))
      << ", \"trace_distances\": " << (opt.Trace ? std::to_string(opt.Trace->size()) : std::string("null")) << "},\n";
  out << "  \"stopped\": " << JsonString(StopReasonName(s.Stopped)) << ",\n";
  out << "  \"sim_time_s\": " << JsonNum(s.SimTimeS) << ",\n";
  out << "  \"warmup_end_s\": " << JsonNum(s.WarmupEndS) << ",\n";
  out << "  \"measured_span_s\": " << JsonNum(s.MeasuredSpanS) << ",\n";
  out << "  \"items\": {\"entered\": " << s.ItemsEntered << ", \"left\": " << s.ItemsLeft
      << ", \"on_line\": " << s.ItemsOnLine << ", \"measured\": " << s.Output.Count << "},\n";
  out << "  \"input_distance_mm\": " << JsonStats(s.Input) << ",\n";
  out << "  \"output_distance_mm\": " << JsonStats(s.Output) << ",\n";
  out << "  \"output_error_mm\": {\"target\": " << st.OutDist << ", \"rms\": " << JsonNum(s.Error.Rms)
      << ", \"mean_abs\": " << JsonNum(s.Error.MeanAbs) << ", \"p50_abs\": " << JsonNum(s.Error.P50)
      << ", \"p95_abs\": " << JsonNum(s.Error.P95) << ", \"p99_abs\": " << JsonNum(s.Error.P99) << ", \"within\": [";
  for (std::size_t i = 0; i < s.Error.Within.size(); ++i)
    out << (i ? ", " : "") << "{\"tolerance_mm\": " << JsonNum(s.Error.Within[i].first)
        << ", \"share\": " << JsonNum(s.Error.Within[i].second) << "}";
  out << "]},\n";
  out << "  \"throughput_per_min\": {\"in\": " << JsonNum(s.ThroughputIn) << ", \"out\": " << JsonNum(s.ThroughputOut)
      << "},\n";
  out << "  \"corrections\": {\"computed\": " << s.Corrections << ", \"speed_limited\": " << s.SpeedLimited
      << ", \"acc_limited\": " << s.AccLimited << "},\n";
  out << "  \"rolls\": [";
  for (std::size_t i = 0; i < s.Rolls.size(); ++i) {
    const RollStats& r = s.Rolls[i];
    out << (i ? ",\n            " : "") << "{\"name\": " << JsonString(r.Name)
        << ", \"min_speed_m_min\": " << JsonNum(r.MinSpeed) << ", \"max_speed_m_min\": " << JsonNum(r.MaxSpeed)
        << ", \"backwards\": " << (r.Backwards ? "true" : "false") << "}";
  }
  out << "],\n";
  out << "  \"any_backwards\": " << (s.AnyBackwards ? "true" : "false") << ",\n";
  out << "  \"min_distance_mm\": " << JsonNum(s.MinDistanceMm) << ",\n";
  out << "  \"touches\": " << s.Touches << "\n";
  out << "}\n";
}

}  // namespace batch
