#include "shared_test/src/log/telemetry-log-view.h"

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <fstream>

#include "shared/daemon-settings.h"
#include "shared/exceptions.h"
#include "shared/singleton.h"
#include "shared/structs/xml/value-converter.h"

namespace ostrel {
namespace telemetry {

namespace {
T_LUTInterval MakeLUTInterval() {
  T_LUTInterval lut;
  const T_IntervalPeriod pairs[] = {
      {MEASInterval_50Hz, 20},   {MEASInterval_20Hz, 50}, {MEASInterval_10Hz, 100},
      {MEASInterval_5Hz, 200},   {MEASInterval_4Hz, 250}, {MEASInterval_2Hz, 500},
      {MEASInterval_1Hz, 1000},  {MEASInterval_2s, 2000}, {MEASInterval_5s, 5000},
      {MEASInterval_10s, 10000},
  };
  for (const T_IntervalPeriod& pair : pairs) lut.insert(pair);
  return lut;
}

std::string TimeText(UINT64 time) {
  return C_ValueConverter::ConvertTo(static_cast<unsigned long long>(time),
                                     C_ValueConverter::NUMBASE_Dec);
}

std::string IdText(E_MEASValueID id) {
  return C_ValueConverter::ConvertTo(static_cast<int>(id), C_ValueConverter::NUMBASE_Hex);
}
}  // namespace

const T_LUTInterval g_LUTInterval = MakeLUTInterval();

UINT64 TimeOfInterval(E_MeasInterval interval) {
  const auto& index = g_LUTInterval.get<T_TagInterval>();
  const auto it = index.find(interval);
  return it == index.end() ? 0 : it->second;
}

E_MeasInterval IntervalForTimeout(UINT64 period) {
  const auto& index = g_LUTInterval.get<T_TagTime>();
  const auto it = index.find(period);
  return it == index.end() ? MEASInterval_Invalid : it->first;
}

C_TelemetryParseView::C_TelemetryParseView()
    : C_TelemetryParseView(
          (boost::filesystem::path(C_Singleton<C_DaemonSettings>::Instance().DirLogInternal()) /
           TELEMETRY_CSV_FILE)
              .string()) {}

C_TelemetryParseView::C_TelemetryParseView(const std::string& file) : m_File(file) {
  std::ofstream truncate(m_File, std::ios::out | std::ios::trunc);
}

void C_TelemetryParseView::NewRecord(UINT64 time) { m_Time = time; }

void C_TelemetryParseView::Add(const T_AdaptorConfigSection& section) {
  for (E_MEASValueID id : section.IDs) IndexOf(id);
}

unsigned int C_TelemetryParseView::IndexOf(E_MEASValueID id) {
  const unsigned int next = static_cast<unsigned int>(m_Columns.size()) + 1;
  return m_Columns.emplace(id, next).first->second;
}

void C_TelemetryParseView::Append(const T_AdaptorDataSection& section, UINT64 time) {
  m_Rows.push_back(boost::make_shared<C_CSVRow>(m_Columns.size() + 1));
  C_CSVRow& row = *m_Rows.back();
  row[0] = TimeText(time);
  for (const auto& value : section.Values) {
    const auto column = m_Columns.find(value.first);
    if (column == m_Columns.end()) {
      throw C_MsgException(-1, "No such ID in Config: %s %s:%d", IdText(value.first).c_str(),
                           OSTREL_FILE, __LINE__);
    }
    row[column->second] = value.second;
  }
}

void C_TelemetryParseView::Dump() {
  std::ofstream os(m_File, std::ios::out | std::ios::app);
  C_CSVRow header(m_Columns.size() + 1);
  header[0] = TimeText(m_Time) + "\\ID";
  for (const auto& column : m_Columns) header[column.second] = IdText(column.first);
  m_Table.clear();  // keeps its storage from the record before
  header.AppendTo(m_Table);
  m_Table.push_back('\n');
  for (const auto& row : m_Rows) row->AppendTo(m_Table);
  os.write(m_Table.data(), static_cast<std::streamsize>(m_Table.size()));
  m_Rows.clear();
  m_Columns.clear();
}

}  // namespace telemetry
}  // namespace ostrel
