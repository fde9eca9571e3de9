#include "shared_test/src/log/telemetry-log-view.h"

#include <boost/filesystem/path.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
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

// Writes the ID as "0x", its uppercase hexadecimal digits and a comma, the
// value converter's "0x%X" made without a format: at most 7 bytes.
char* PutIdText(char* p, E_MEASValueID id) {
  static const char DIGITS[] = "0123456789ABCDEF";
  const unsigned int value = static_cast<UINT16>(id);
  const int digits = value < 0x10 ? 1 : value < 0x100 ? 2 : value < 0x1000 ? 3 : 4;
  *p++ = '0';
  *p++ = 'x';
  for (int i = digits - 1; i >= 0; --i) *p++ = DIGITS[(value >> (4 * i)) & 0xF];
  *p++ = ',';
  return p;
}

std::string IdText(E_MEASValueID id) {
  char text[8];
  return std::string(text, PutIdText(text, id) - 1);  // without the comma
}

const size_t ID_COUNT = 0x10000;
const size_t ROWS_KEPT_BYTES = 4 << 20;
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

C_TelemetryParseView::C_TelemetryParseView() : C_TelemetryParseView(DefaultFile()) {}

std::string C_TelemetryParseView::DefaultFile() {
  return (boost::filesystem::path(C_Singleton<C_DaemonSettings>::Instance().DirLogInternal()) /
          TELEMETRY_CSV_FILE)
      .string();
}

C_TelemetryParseView::C_TelemetryParseView(const std::string& file)
    : C_TelemetryParseView(std::make_shared<C_OutputFile>(file, true)) {}

C_TelemetryParseView::C_TelemetryParseView(std::shared_ptr<C_OutputFile> output)
    : m_ColumnOf(static_cast<unsigned int*>(std::calloc(ID_COUNT, sizeof(unsigned int)))),
      m_ColumnStamp(static_cast<unsigned int*>(std::calloc(ID_COUNT, sizeof(unsigned int)))),
      m_Cells(1),
      m_Output(std::move(output)) {
  if (!m_ColumnOf || !m_ColumnStamp) throw std::bad_alloc();
}

// Builds with the thread sanitizer: GCC names it with a macro, Clang with a
// feature test.
#if defined(__SANITIZE_THREAD__)
#define HX420_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HX420_THREAD_SANITIZER 1
#endif
#endif

void C_TextPages::Grow(size_t capacity) {
  // Whole pages, mapped on first use: what a grown table has not yet
  // written costs nothing, and moving them on costs no copy.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  capacity = (capacity + page - 1) / page * page;
  if (capacity <= m_Capacity) return;
#if defined(HX420_THREAD_SANITIZER)
  // The thread sanitizer does not follow pages that mremap moves: the pages
  // that other threads map there later would seem to race with them. Its
  // builds take new pages and copy.
  void* data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data != MAP_FAILED && m_Data != nullptr) {
    std::memcpy(data, m_Data, m_Capacity);
    munmap(m_Data, m_Capacity);
  }
#else
  void* data = m_Data == nullptr
                   ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : mremap(m_Data, m_Capacity, capacity, MREMAP_MAYMOVE);
#endif
  if (data == MAP_FAILED) throw std::bad_alloc();
  m_Data = static_cast<char*>(data);
  m_Capacity = capacity;
}

void C_TextPages::Release() {
  if (m_Data != nullptr) munmap(m_Data, m_Capacity);
  m_Data = nullptr;
  m_Capacity = 0;
}

void C_TelemetryParseView::NewRecord(UINT64 time) { m_Time = time; }

void C_TelemetryParseView::Add(const T_AdaptorConfigSection& section) {
  for (E_MEASValueID id : section.IDs) IndexOf(id);
}

unsigned int C_TelemetryParseView::IndexOf(E_MEASValueID id) {
  const UINT16 key = static_cast<UINT16>(id);
  if (m_ColumnStamp[key] != m_Table) {
    m_ColumnIDs.push_back(id);
    m_ColumnOf[key] = static_cast<unsigned int>(m_ColumnIDs.size());
    m_ColumnStamp[key] = m_Table;
    m_Cells.push_back(nullptr);
  }
  return m_ColumnOf[key];
}

void RaiseNoSuchId(E_MEASValueID id) {
  throw C_MsgException(-1, "No such ID in Config: %s %s:%d", IdText(id).c_str(), OSTREL_FILE,
                       __LINE__);
}

unsigned int C_TelemetryParseView::ColumnOfValue(E_MEASValueID id) {
  const UINT16 key = static_cast<UINT16>(id);
  if (m_ColumnStamp[key] != m_Table) RaiseNoSuchId(id);
  return m_ColumnOf[key];
}

bool C_TelemetryParseView::PlanFits(const T_RowPlan& plan,
                                    const T_AdaptorDataSection& section) const {
  const auto& values = section.Values;
  if (plan.Table != m_Table || plan.Columns != m_ColumnIDs.size() ||
      plan.IDs.size() != values.size())
    return false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (plan.IDs[i] != values[i].first) return false;
  }
  return true;
}

C_TelemetryParseView::T_RowPlan& C_TelemetryParseView::PlanOf(E_MeasInterval interval) {
  if (m_Plans.empty()) m_Plans.resize(MEASInterval_Invalid + 1);
  return m_Plans[static_cast<UINT8>(interval)];
}

template <typename IdOf>
void C_TelemetryParseView::MakePlan(T_RowPlan& plan, size_t count, IdOf id) {
  plan.Table = 0;  // none while it is made: an ID without a column leaves none
  plan.Source = nullptr;
  std::vector<std::pair<UINT32, UINT32>> cells;  // column and value index
  for (size_t i = 0; i < count; ++i)
    cells.emplace_back(ColumnOfValue(id(i)), static_cast<UINT32>(i));
  // By column; of the values of one ID, the last one holds.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const std::pair<UINT32, UINT32>& a, const std::pair<UINT32, UINT32>& b) {
                     return a.first < b.first;
                   });
  plan.Steps.clear();
  UINT32 last = 0;  // column 0 is the time
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i + 1 < cells.size() && cells[i + 1].first == cells[i].first) continue;
    plan.Steps.emplace_back(cells[i].first - last - 1, cells[i].second);
    last = cells[i].first;
  }
  plan.Columns = m_ColumnIDs.size();
  plan.EmptyAfter = static_cast<UINT32>(plan.Columns - last);
  plan.IDs.clear();
  plan.ColumnOfEach.resize(count);
  for (size_t i = 0; i < count; ++i) plan.IDs.push_back(id(i));
  for (const auto& cell : cells) plan.ColumnOfEach[cell.second] = cell.first;
  plan.Table = m_Table;
}

void C_TelemetryParseView::Append(const T_AdaptorDataSection& section, UINT64 time) {
  // The row is made straight into the table's text: its time, then every
  // column's text or nothing, each cell followed by a comma. A value whose ID
  // has no column is refused before the row is written.
  const auto& values = section.Values;
  if (values.size() <= PLAN_VALUES) {
    T_RowPlan& plan = PlanOf(section.Interval);
    if (!PlanFits(plan, section))
      MakePlan(plan, values.size(), [&values](size_t i) { return values[i].first; });
    PutRow(plan, values.size(), time,
           [&values](char* p, size_t i) { return values[i].second.CopyTo(p); });
    return;
  }
  const size_t columns = m_ColumnIDs.size();
  m_Set.clear();
  for (const auto& value : values) {
    unsigned int column;
    try {
      column = ColumnOfValue(value.first);
    } catch (...) {
      for (unsigned int set : m_Set) m_Cells[set] = nullptr;
      throw;
    }
    if (m_Cells[column] == nullptr) m_Set.push_back(column);
    m_Cells[column] = &value.second;  // a later value of the same ID holds
  }
  char* p = PutTime(RowRoom(RowBound(columns, values.size())), time);
  *p++ = ',';
  for (size_t column = 1; column <= columns; ++column) {
    const T_ValueText* text = m_Cells[column];
    if (text != nullptr) {
      p = text->CopyTo(p);
      m_Cells[column] = nullptr;
    }
    *p++ = ',';
  }
  *p++ = '\n';
  m_RowsSize = static_cast<size_t>(p - m_Rows.Data());
}

const C_TelemetryParseView::T_RowPlan& C_TelemetryParseView::RowPlan(
    E_MeasInterval interval, const std::vector<E_MEASValueID>& ids) {
  T_RowPlan& plan = PlanOf(interval);
  // The IDs of one table stay as they are: the plan made for them holds.
  if (plan.Table == m_Table && plan.Source == &ids) return plan;
  // So does the plan of an earlier table for the same IDs in the same
  // columns of as many: most records repeat the config sections before.
  bool same = plan.Table != 0 && plan.Columns == m_ColumnIDs.size() && plan.IDs == ids;
  for (size_t i = 0; same && i < ids.size(); ++i) {
    const UINT16 key = static_cast<UINT16>(ids[i]);
    same = m_ColumnStamp[key] == m_Table && m_ColumnOf[key] == plan.ColumnOfEach[i];
  }
  if (!same) MakePlan(plan, ids.size(), [&ids](size_t i) { return ids[i]; });
  plan.Table = m_Table;
  plan.Source = &ids;
  return plan;
}

void C_TelemetryParseView::HeaderText(std::string& text) const {
  // As a row of cells: the time and "\\ID", then each column's ID, made
  // straight into the text.
  text.resize(TIME_DIGITS + 4 + m_ColumnIDs.size() * 8 + 2);  // "0xFFFF," has 7
  char* const start = &text[0];
  char* p = std::to_chars(start, start + TIME_DIGITS, m_Time).ptr;
  std::memcpy(p, "\\ID,", 4);
  p += 4;
  for (E_MEASValueID id : m_ColumnIDs) p = PutIdText(p, id);
  p[0] = '\n';
  p[1] = '\n';
  text.resize(static_cast<size_t>(p + 2 - start));
}

void C_TelemetryParseView::Reset() {
  m_RowsSize = 0;
  // A table of many rows gives its memory back.
  if (m_Rows.Capacity() > ROWS_KEPT_BYTES) m_Rows.Release();
  m_ColumnIDs.clear();
  m_Cells.resize(1);
  if (++m_Table == 0) {  // the stamps wrap: none may match a later table
    std::fill(m_ColumnStamp.get(), m_ColumnStamp.get() + ID_COUNT, 0u);
    for (T_RowPlan& plan : m_Plans) plan.Table = 0;
    m_Table = 1;
  }
}

void C_TelemetryParseView::Dump() {
  std::string text;
  HeaderText(text);
  iovec parts[2] = {{&text[0], text.size()}, {m_Rows.Data(), m_RowsSize}};
  m_Output->Append(parts, 2);
  Reset();
}

void C_TelemetryParseView::TakeTable(std::string& text) {
  HeaderText(text);
  text.append(m_Rows.Data(), m_RowsSize);
  Reset();
}

void C_TelemetryParseView::Write(const std::string& text) {
  iovec part = {const_cast<char*>(text.data()), text.size()};
  m_Output->Append(&part, 1);
}

}  // namespace telemetry
}  // namespace ostrel
