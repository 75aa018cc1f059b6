// The main window: the firmware commands, the command field, Start and Stop,
// the instructions and the status line.
#pragma once

#include <string>

#include "platform/core/process.hpp"
#include "platform/gui/controls.hpp"

class TFormVentrobik : public platform::TForm {
 public:
  explicit TFormVentrobik(platform::TComponent* owner);

  platform::TBitBtn* BitBtnStart = nullptr;
  platform::TButton* ButtonInternet = nullptr;
  platform::TButton* ButtonInstall = nullptr;
  platform::TButton* ButtonAbbruch = nullptr;
  platform::TButton* ButtonGeraete = nullptr;
  platform::TButton* ButtonUpdate = nullptr;
  platform::TButton* ButtonRefresh = nullptr;
  platform::TEdit* EditBefehl = nullptr;
  platform::TLabel* LabelBefehl = nullptr;
  platform::TMemo* MemoAnleitung = nullptr;
  platform::TPanel* PanelComputer = nullptr;
  // Runs the permission step and the terminal; the stored Lorquande command line never runs.
  platform::TProcess* Process = nullptr;
  platform::TStatusBar* StatusBar = nullptr;

  void BitBtnStartClick(platform::TObject* Sender);
  void ButtonAbbruchClick(platform::TObject* Sender);
  void ButtonGeraeteClick(platform::TObject* Sender);
  void ButtonInternetClick(platform::TObject* Sender);
  void ButtonInstallClick(platform::TObject* Sender);
  void ButtonRefreshClick(platform::TObject* Sender);
  void ButtonUpdateClick(platform::TObject* Sender);
  void FormCreate(platform::TObject* Sender);

  // Writes the script file for a command; returns when it is complete and closed.
  void SkriptSchreiben(const std::string& Befehl);

 private:
  void BefehlWaehlen(const platform::TButton* Button);
};

extern TFormVentrobik* FormVentrobik;

// The script file that Start writes and the terminal runs.
inline constexpr const char* kSkriptPfad = "/tmp/Ventrobik.sh";
// The permission step: makes the script file executable for its owner alone.
inline constexpr const char* kRechteBefehl = "chmod 700 /tmp/Ventrobik.sh";
// The terminal that runs the script and stays open after it has ended.
// Fixed word for word, "/./" included: the tests compare this argument list.
inline constexpr const char* kTerminalBefehl =
    "xterm -hold -sb -right -geometry 180x50 -e /tmp/./Ventrobik.sh";
// The web page of the firmware vendors' service and the browser that opens it.
inline constexpr const char* kServiceAdresse = VENTROBIK_SERVICE_ADDRESS;
inline constexpr const char* kBrowser = "/usr/bin/firefox";
