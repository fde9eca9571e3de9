// CSV view of the telemetry data records: one table per data record, with
// the time of each data section in the first cell and each value in the
// column of its measurement ID, appended to "output.txt" in the daemon
// settings' internal log directory. Also the period of each logging interval.
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_LOG_VIEW_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_LOG_VIEW_H

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>
#include <charconv>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/measurement.h"
#include "common/types.h"
#include "shared_test/src/log/csv.h"
#include "shared_test/src/log/output-file.h"
#include "shared_test/src/log/telemetry-log-record-adapter.h"
#include "shared_test/src/log/telemetry-log-record.h"

namespace ostrel {
namespace telemetry {

struct T_TagInterval {};
struct T_TagTime {};

// An interval and its period in milliseconds.
typedef std::pair<E_MeasInterval, UINT64> T_IntervalPeriod;

typedef boost::multi_index_container<
    T_IntervalPeriod,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<
            boost::multi_index::tag<T_TagInterval>,
            boost::multi_index::member<T_IntervalPeriod, E_MeasInterval, &T_IntervalPeriod::first>>,
        boost::multi_index::ordered_unique<
            boost::multi_index::tag<T_TagTime>,
            boost::multi_index::member<T_IntervalPeriod, UINT64, &T_IntervalPeriod::second>>>>
    T_LUTInterval;

// Intervals 4 (20 ms) to 13 (10000 ms); the faster ones are not in it.
extern const T_LUTInterval g_LUTInterval;

// The interval's period in ms; 0 for an interval the table lacks.
UINT64 TimeOfInterval(E_MeasInterval interval);
// The interval whose period is exactly period ms; MEASInterval_Invalid for none.
E_MeasInterval IntervalForTimeout(UINT64 period);

#define TELEMETRY_CSV_FILE "output.txt"

// Raises the view's error for a data value whose ID has no column:
// C_MsgException -1 "No such ID in Config: " and the ID.
[[noreturn]] void RaiseNoSuchId(E_MEASValueID id);

// Text in pages of its own that grow in place, so that a long text costs no
// more memory than itself, and gives them back whole.
class C_TextPages {
 public:
  C_TextPages() = default;
  ~C_TextPages() { Release(); }
  C_TextPages(const C_TextPages&) = delete;
  C_TextPages& operator=(const C_TextPages&) = delete;
  char* Data() const { return m_Data; }
  size_t Capacity() const { return m_Capacity; }
  // Room for at least capacity bytes, the text so far kept; std::bad_alloc
  // when there is none.
  void Grow(size_t capacity);
  void Release();

 private:
  char* m_Data = nullptr;
  size_t m_Capacity = 0;
};

class C_TelemetryParseView {
 public:
  // The most values of a section whose row's layout is made once and kept.
  static const size_t PLAN_VALUES = 1024;

  // Writes to TELEMETRY_CSV_FILE in the daemon settings' internal log
  // directory; the settings' errors leave the constructor.
  C_TelemetryParseView();
  // That file: TELEMETRY_CSV_FILE in the settings' internal log directory.
  static std::string DefaultFile();
  // Writes to file. Both constructors empty the file; one that cannot be
  // opened, or is not a regular file, raises nothing: its failure is kept
  // with the file (Output()), and each table tries to open it again.
  explicit C_TelemetryParseView(const std::string& file);
  // Writes to output, which it leaves as it is: one of several views that
  // append to the same file.
  explicit C_TelemetryParseView(std::shared_ptr<C_OutputFile> output);

  // Starts a data record with its time.
  void NewRecord(UINT64 time);
  // Gives every new ID of the section the next column.
  void Add(const T_AdaptorConfigSection& section);
  // The ID's column; an ID without one gets the next column first.
  unsigned int IndexOf(E_MEASValueID id);
  // Adds the row of a data section. An ID without a column raises
  // C_MsgException -1.
  void Append(const T_AdaptorDataSection& section, UINT64 time);
  // How the values of one interval's sections fill a row, made once while
  // its sections carry the same IDs in the same columns: for each cell that
  // a value fills, in column order, the empty cells before it and the value.
  struct T_RowPlan {
    unsigned int Table = 0;  // 0: none
    const std::vector<E_MEASValueID>* Source = nullptr;  // the IDs it was made for, if kept
    size_t Columns = 0;
    std::vector<E_MEASValueID> IDs;
    std::vector<UINT32> ColumnOfEach;  // of each ID, in order
    std::vector<std::pair<UINT32, UINT32>> Steps;  // empty cells before, value index
    UINT32 EmptyAfter = 0;
  };
  // The layout of the rows of interval's sections whose values ids lists,
  // at most PLAN_VALUES, for the table at hand: made once for ids, which
  // must stay as they are while the table lasts. An ID without a column
  // raises C_MsgException -1.
  const T_RowPlan& RowPlan(E_MeasInterval interval, const std::vector<E_MEASValueID>& ids);
  // Adds the row of a section that plan, made by RowPlan for the table at
  // hand, lays out, with the text of each value in texts.
  void Append(const T_RowPlan& plan, const T_TextRef* texts, UINT64 time) {
    PutRow(plan, plan.IDs.size(), time, [texts](char* p, size_t i) {
      std::memcpy(p, texts[i].Text, T_ValueText::CAPACITY);
      return p + texts[i].Size;
    });
  }
  // Appends the record's table to the file, then drops rows and columns.
  // The file is opened once, by the constructor or the first table after
  // it could not be, and kept open until Output()->Close().
  void Dump();
  // Sets text to the record's table as Dump would write it, then drops rows
  // and columns.
  void TakeTable(std::string& text);
  // Drops rows and columns without writing them.
  void Discard() { Reset(); }
  // Appends text, a table taken out of this or another view, to the file.
  void Write(const std::string& text);
  // The number of columns of the record at hand, and the bytes of its rows.
  size_t Columns() const { return m_ColumnIDs.size(); }
  size_t RowsBytes() const { return m_RowsSize; }
  const std::string& File() const { return m_Output->Path(); }
  // The file, with the first failure that lost any of its text, of this
  // view or of any other that shares it; nothing is raised for one.
  const std::shared_ptr<C_OutputFile>& Output() const { return m_Output; }

 private:
  UINT64 m_Time = 0;
  // The columns, from 1 (column 0 is the time): the ID of each, and the
  // column of each ID, valid while its stamp is the table's.
  std::vector<E_MEASValueID> m_ColumnIDs;
  // Taken from fresh zero pages, so that the IDs a log never uses cost no
  // memory: each view of the parser's threads has its own.
  struct T_Free {
    void operator()(unsigned int* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned int[], T_Free> m_ColumnOf;
  std::unique_ptr<unsigned int[], T_Free> m_ColumnStamp;
  unsigned int m_Table = 1;  // counts the tables: the stamps of the columns
  // The rows of the table, as the file will hold them.
  C_TextPages m_Rows;
  size_t m_RowsSize = 0;
  // While a row is made: the text of each column, and which are set.
  std::vector<const T_ValueText*> m_Cells;
  std::vector<unsigned int> m_Set;
  std::vector<T_RowPlan> m_Plans;  // by interval, for sections of at most PLAN_VALUES values
  bool PlanFits(const T_RowPlan& plan, const T_AdaptorDataSection& section) const;
  T_RowPlan& PlanOf(E_MeasInterval interval);
  // Of the values of count IDs, id(i) giving each.
  template <typename IdOf>
  void MakePlan(T_RowPlan& plan, size_t count, IdOf id);
  static const size_t TIME_DIGITS = 20;  // of any UINT64
  // Writes n commas; may write up to 8 bytes past them.
  static char* PutCommas(char* p, size_t n) {
    static const char COMMAS[] = ",,,,,,,,";
    while (n > 8) {
      std::memcpy(p, COMMAS, 8);
      p += 8;
      n -= 8;
    }
    std::memcpy(p, COMMAS, 8);
    return p + n;
  }
  // The room a row takes at most: 8 is the slack of PutCommas, and each
  // value's text is copied with the room of the longest one.
  static size_t RowBound(size_t columns, size_t values) {
    return TIME_DIGITS + columns + 2 + 8 + values * T_ValueText::CAPACITY;
  }
  // Writes the row of the plan, copy(p, i) writing the text of value i at p
  // and returning its end.
  template <typename CopyValue>
  void PutRow(const T_RowPlan& plan, size_t values, UINT64 time, CopyValue copy) {
    char* p = PutTime(RowRoom(RowBound(m_ColumnIDs.size(), values)), time);
    *p++ = ',';
    for (const auto& step : plan.Steps) {
      p = PutCommas(p, step.first);
      p = copy(p, step.second);
      *p++ = ',';
    }
    p = PutCommas(p, plan.EmptyAfter);
    *p++ = '\n';
    m_RowsSize = static_cast<size_t>(p - m_Rows.Data());
  }
  // Room at the end of the rows for size bytes more.
  char* RowRoom(size_t size) {
    if (m_Rows.Capacity() - m_RowsSize < size)
      m_Rows.Grow(std::max(2 * m_Rows.Capacity(), m_RowsSize + size));
    return m_Rows.Data() + m_RowsSize;
  }
  // Writes the time in decimal at p; returns the end.
  char* PutTime(char* p, UINT64 time) {
    // The times of a table's rows lie close together: the digits above the
    // last four are made once for many rows.
    const UINT64 high = time / 10000;
    const unsigned int low = static_cast<unsigned int>(time - high * 10000);
    if (high != m_TimeHigh || m_TimeHighDigits == 0) {
      if (high == 0) return std::to_chars(p, p + TIME_DIGITS, low).ptr;
      m_TimeHigh = high;
      m_TimeHighDigits = static_cast<size_t>(
          std::to_chars(m_TimeHighText, m_TimeHighText + sizeof m_TimeHighText, high).ptr -
          m_TimeHighText);
    }
    // A fixed block: the digits above the last four are at most sixteen.
    std::memcpy(p, m_TimeHighText, 16);
    p += m_TimeHighDigits;
    std::memcpy(p, DIGIT_PAIRS + 2 * (low / 100), 2);
    std::memcpy(p + 2, DIGIT_PAIRS + 2 * (low % 100), 2);
    return p + 4;
  }
  UINT64 m_TimeHigh = 0;  // the time without its last four digits, and its text
  char m_TimeHighText[24];
  size_t m_TimeHighDigits = 0;
  // The line of the column IDs; drops rows and columns.
  void HeaderText(std::string& text) const;
  void Reset();
  // The column of a value's ID; C_MsgException -1 for none.
  unsigned int ColumnOfValue(E_MEASValueID id);
  std::shared_ptr<C_OutputFile> m_Output;
};

}  // namespace telemetry
}  // namespace ostrel

#endif
