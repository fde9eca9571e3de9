#include "shared/general-settings/general-settings.h"

#include <cstring>

namespace ostrel {
namespace general_settings {

namespace {

const UINT32 kDefaultUserUnits[GENSETTINGS_USERUNITS] = {0xD0, 0xD0, 0xD3, 0x70, 0xE0, 0x110};
const UINT8 kDefaultMiscBytes[6] = {30, 1, 1, 0xF8, 0, 0};

// Copies a text into a zero-filled field, always leaving a NUL at its end.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  memset(field, 0, N);
  strncpy(field, text, N - 1);
}

}  // namespace

T_GeneralSettings DefaultGeneralSettings() {
  T_GeneralSettings s;
  memset(&s, 0, sizeof(s));
  s.GeneralSettingsHK = DEFAULT_GENERALSETTINGS_HK;
  s.GeneralSettingsTRX = DEFAULT_GENERALSETTINGS_TRX;
  SetText(s.ModelName, DEFAULT_ModelName);
  for (T_GeneralSettingsItem& item : s.Favorites) SetText(item.Text, DEFAULT_Favorite);
  memcpy(s.UserUnits, kDefaultUserUnits, sizeof(s.UserUnits));
  for (T_GeneralSettingsItem& item : s.Categories) SetText(item.Text, DEFAULT_Category);
  memcpy(s.MiscBytes, kDefaultMiscBytes, sizeof(s.MiscBytes));
  s.MiscWord0 = 0x07FF;
  s.MiscWord1 = 0xFFFF;
  s.Language = LANGUAGE_English;
  SetText(s.TimeZone, DEFAULT_TimeZone);
  return s;
}

C_GeneralSettings& C_GeneralSettings::operator=(const T_GeneralSettings& settings) {
  memcpy(&m_Settings, &settings, sizeof(m_Settings));
  return *this;
}

std::string C_GeneralSettings::TimeZone() const {
  return std::string(m_Settings.TimeZone, strnlen(m_Settings.TimeZone, sizeof(m_Settings.TimeZone)));
}

C_GeneralSettingsShared::C_GeneralSettingsShared() : C_GeneralSettingsShared(shared_memory::Open) {}

C_GeneralSettingsShared::C_GeneralSettingsShared(shared_memory::T_Create tag)
    : C_SharedMemoryCtor<C_GeneralSettings>(GENSETTINGS_SHM_SEGMENT, GENSETTINGS_SHM_MUTEX,
                                            GENSETTINGS_SHM_OBJECT, tag) {
  Object() = DefaultGeneralSettings();
}

C_GeneralSettingsShared::C_GeneralSettingsShared(shared_memory::T_Open tag)
    : C_SharedMemoryCtor<C_GeneralSettings>(GENSETTINGS_SHM_SEGMENT, GENSETTINGS_SHM_MUTEX,
                                            GENSETTINGS_SHM_OBJECT, tag) {}

}  // namespace general_settings
}  // namespace ostrel
