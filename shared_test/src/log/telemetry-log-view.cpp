#include "shared_test/src/log/telemetry-log-view.h"

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "shared/daemon-settings.h"
#include "shared/exceptions.h"
#include "shared/singleton.h"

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

// The time in decimal and the ID as "0x" and uppercase hexadecimal digits:
// the value converter's texts ("%llu", "0x%X"), made without a format.
void SetTimeText(std::string& text, UINT64 time) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, time).ptr;
  text.clear();
  text.append(digits, static_cast<size_t>(end - digits));
}

std::string IdText(E_MEASValueID id) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned int>(id), 16).ptr;
  std::string text = "0x";
  for (char* p = digits; p != end; ++p) text.push_back(static_cast<char>(std::toupper(*p)));
  return text;
}

// Writes all of text to the end of file; a file that cannot be opened or
// written loses the text.
void AppendToFile(const std::string& file, const std::string& text) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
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

boost::shared_ptr<C_CSVRow> C_TelemetryParseView::NewRow(size_t cells) {
  if (m_Spare.empty()) return boost::make_shared<C_CSVRow>(cells);
  boost::shared_ptr<C_CSVRow> row = std::move(m_Spare.back());
  m_Spare.pop_back();
  std::vector<std::string>& text = row->Cells();
  text.resize(cells);
  for (std::string& cell : text) cell.clear();  // keeps the cell's storage
  return row;
}

void C_TelemetryParseView::Append(const T_AdaptorDataSection& section, UINT64 time) {
  m_Rows.push_back(NewRow(m_Columns.size() + 1));
  C_CSVRow& row = *m_Rows.back();
  SetTimeText(row[0], time);
  // Sections of one interval mostly repeat their IDs: their columns are
  // looked up once per table.
  const auto& values = section.Values;
  if (m_SectionColumns.size() <= section.Interval) m_SectionColumns.resize(section.Interval + 1);
  T_SectionColumns& known = m_SectionColumns[section.Interval];
  bool same = known.Table == m_Table && known.IDs.size() == values.size();
  for (size_t i = 0; same && i < values.size(); ++i) same = known.IDs[i] == values[i].first;
  if (same) {
    for (size_t i = 0; i < values.size(); ++i) row[known.Columns[i]] = values[i].second;
    return;
  }
  known.Table = 0;
  known.IDs.clear();
  known.Columns.clear();
  for (const auto& value : values) {
    const auto column = m_Columns.find(value.first);
    if (column == m_Columns.end()) {
      throw C_MsgException(-1, "No such ID in Config: %s %s:%d", IdText(value.first).c_str(),
                           OSTREL_FILE, __LINE__);
    }
    row[column->second] = value.second;
    known.IDs.push_back(value.first);
    known.Columns.push_back(column->second);
  }
  known.Table = m_Table;
}

void C_TelemetryParseView::Dump() {
  C_CSVRow header(m_Columns.size() + 1);
  SetTimeText(header[0], m_Time);
  header[0] += "\\ID";
  for (const auto& column : m_Columns) header[column.second] = IdText(column.first);
  m_Text.clear();  // keeps its storage from the table before
  header.AppendTo(m_Text);
  m_Text.push_back('\n');
  for (const auto& row : m_Rows) row->AppendTo(m_Text);
  AppendToFile(m_File, m_Text);
  for (auto& row : m_Rows) m_Spare.push_back(std::move(row));
  m_Rows.clear();
  m_Columns.clear();
  ++m_Table;  // the columns of the sections are gone with the columns
}

}  // namespace telemetry
}  // namespace ostrel
