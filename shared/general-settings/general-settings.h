// The device's general settings: one packed record that the daemons share
// through POSIX shared memory. One process creates it with the factory
// defaults (and removes it when it ends); the others open it by name.
#ifndef HX420_SHARED_GENERAL_SETTINGS_GENERAL_SETTINGS_H
#define HX420_SHARED_GENERAL_SETTINGS_GENERAL_SETTINGS_H

#include <cstddef>
#include <string>

#include "common/defines.h"
#include "common/types.h"
#include "shared/shared-memory/shared-memory-ctor.h"
#include "shared/types.h"

// The user's language; stored as one byte in the general settings.
enum E_Languages : int {
  LANGUAGE_English = 0,
  LANGUAGE_German = 1,
  LANGUAGE_Turkish = 2,
  LANGUAGE_French = 3,
  LANGUAGE_Russian = 4
};

#define DEFAULT_ModelName "Default Model"
#define DEFAULT_Favorite "0.1__HomeScreen.html"
#define DEFAULT_Category "Normal"
#define DEFAULT_TimeZone "Europe/Berlin"

#define GENSETTINGS_TEXT_SIZE 256  // bytes of each text field, NUL included
#define GENSETTINGS_ITEMS 16       // entries of Favorites and of Categories
#define GENSETTINGS_USERUNITS 6

#pragma pack(push, 1)

typedef struct {
  UINT8 Flag;
  char Text[GENSETTINGS_TEXT_SIZE];
} T_GeneralSettingsItem;

typedef struct {
  T_GeneralSettingsHK GeneralSettingsHK;
  T_GeneralSettingsTRX GeneralSettingsTRX;
  char ModelName[GENSETTINGS_TEXT_SIZE];
  T_GeneralSettingsItem Favorites[GENSETTINGS_ITEMS];
  UINT32 UserUnits[GENSETTINGS_USERUNITS];  // E_MEASUnitID codes
  T_GeneralSettingsItem Categories[GENSETTINGS_ITEMS];
  UINT8 MiscBytes[6];
  UINT16 MiscWord0;
  UINT16 MiscWord1;
  UINT8 Language;  // E_Languages
  char TimeZone[GENSETTINGS_TEXT_SIZE];
} T_GeneralSettings;

#pragma pack(pop)

static_assert(sizeof(T_GeneralSettingsItem) == 257, "T_GeneralSettingsItem is 257 bytes");
static_assert(sizeof(T_GeneralSettings) == 8977, "T_GeneralSettings is 8977 bytes");
static_assert(offsetof(T_GeneralSettings, ModelName) == 206, "ModelName at 206");
static_assert(offsetof(T_GeneralSettings, UserUnits) == 4574, "UserUnits at 4574");
static_assert(offsetof(T_GeneralSettings, Categories) == 4598, "Categories at 4598");
static_assert(offsetof(T_GeneralSettings, MiscBytes) == 8710, "MiscBytes at 8710");
static_assert(offsetof(T_GeneralSettings, Language) == 8720, "Language at 8720");
static_assert(offsetof(T_GeneralSettings, TimeZone) == 8721, "TimeZone at 8721");

namespace ostrel {
namespace general_settings {

// The factory defaults: every byte that no field's default names is 0.
T_GeneralSettings DefaultGeneralSettings();

// The record itself, so that it can live in shared memory. The default
// constructor leaves the bytes as they are.
class C_GeneralSettings {
 public:
  C_GeneralSettings() {}
  C_GeneralSettings& operator=(const T_GeneralSettings& settings);

  // The time zone's text, up to its first NUL and at most 256 bytes.
  std::string TimeZone() const;

  T_GeneralSettings& Settings() { return m_Settings; }
  const T_GeneralSettings& Settings() const { return m_Settings; }

 private:
  T_GeneralSettings m_Settings;
};
static_assert(sizeof(C_GeneralSettings) == sizeof(T_GeneralSettings),
              "C_GeneralSettings is the record itself");

// Names of the shared record.
#define GENSETTINGS_SHM_SEGMENT "SharedMemory_GeneralSettings"
#define GENSETTINGS_SHM_MUTEX "SharedMemory_GeneralSettings_Mutex"
#define GENSETTINGS_SHM_OBJECT "SharedMemory_GeneralSettings_Object"

static_assert(shared_memory::C_SharedMemoryTplt_Impl<C_GeneralSettings>::SegmentSize == 13465,
              "the segment holds the record and half as much again");

// The shared record. The creating form removes what an earlier creator may
// have left, creates segment, mutex and record and writes the defaults
// (without taking the mutex); the opening form, and the default
// constructor, open them and touch nothing.
class C_GeneralSettingsShared : public shared_memory::C_SharedMemoryCtor<C_GeneralSettings> {
 public:
  C_GeneralSettingsShared();
  explicit C_GeneralSettingsShared(shared_memory::T_Create tag);
  explicit C_GeneralSettingsShared(shared_memory::T_Open tag);
  virtual ~C_GeneralSettingsShared() {}
};

}  // namespace general_settings
}  // namespace ostrel

#endif
