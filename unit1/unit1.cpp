#include "unit1/unit1.hpp"

#include "platform/core/textfile.hpp"
#include "platform/gui/application.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/layout.hpp"
#include "platform/gui/resources.hpp"

using platform::TObject;

TFormVentrobik* FormVentrobik = nullptr;

namespace {

// The script file and the line on its way into it.
platform::TextFile SkriptDatei;
std::string SkriptZeile;

void ZeileSchreiben(const std::string& Zeile) {
  // Kept on purpose: every line passes through the unit's SkriptZeile on its way.
  SkriptZeile = Zeile;
  SkriptDatei.Write(SkriptZeile);
  SkriptDatei.WriteLn();
}

// Opens the script file for writing; when that fails, says so and ends the program.
void SkriptAnlegen() {
  try {
    SkriptDatei.Rewrite();
  } catch (const platform::EInOutError&) {
    // The German text stands as shipped, its grammar included: users and tests match it.
    platform::ShowMessageBox(
        "Skript Ventrobik.sh kann nicht anlegen werden! Bitte Verzeichnisse und Rechte prüfen!",
        "");
    platform::Halt(0);
  }
}

// The terminal runs the script only once its permission step has ended: one
// that still runs (a busy machine, a quick click) is waited for.
void RechteSchrittAbwarten(platform::TProcess& Process) {
  if (Process.Running() && Process.StartedCommandLine() == kRechteBefehl) Process.WaitOnExit();
}

std::string StatusTextFuerBefehl(const std::string& Befehl) {
  return "Befehl \"" + Befehl + "\" gewählt.";
}

}  // namespace

TFormVentrobik::TFormVentrobik(platform::TComponent* owner) : TForm(owner) {
  const platform::ResourceData Layout = platform::FindResource("TFORMVENTROBIK");
  auto Handler = [this](void (TFormVentrobik::*method)(TObject*)) -> platform::TNotifyEvent {
    return [this, method](TObject* Sender) { (this->*method)(Sender); };
  };
  platform::ReadLayout(
      *this, "TFormVentrobik",
      std::string_view(reinterpret_cast<const char*>(Layout.data()), Layout.size()),
      {.members = {{"BitBtnStart", platform::BindMember(BitBtnStart)},
                   {"ButtonInternet", platform::BindMember(ButtonInternet)},
                   {"ButtonInstall", platform::BindMember(ButtonInstall)},
                   {"ButtonAbbruch", platform::BindMember(ButtonAbbruch)},
                   {"ButtonGeraete", platform::BindMember(ButtonGeraete)},
                   {"ButtonUpdate", platform::BindMember(ButtonUpdate)},
                   {"ButtonRefresh", platform::BindMember(ButtonRefresh)},
                   {"EditBefehl", platform::BindMember(EditBefehl)},
                   {"LabelBefehl", platform::BindMember(LabelBefehl)},
                   {"MemoAnleitung", platform::BindMember(MemoAnleitung)},
                   {"PanelComputer", platform::BindMember(PanelComputer)},
                   {"Process", platform::BindMember(Process)},
                   {"StatusBar", platform::BindMember(StatusBar)}},
       .handlers = {{"BitBtnStartClick", Handler(&TFormVentrobik::BitBtnStartClick)},
                    {"ButtonAbbruchClick", Handler(&TFormVentrobik::ButtonAbbruchClick)},
                    {"ButtonGeraeteClick", Handler(&TFormVentrobik::ButtonGeraeteClick)},
                    {"ButtonInternetClick", Handler(&TFormVentrobik::ButtonInternetClick)},
                    {"ButtonInstallClick", Handler(&TFormVentrobik::ButtonInstallClick)},
                    {"ButtonRefreshClick", Handler(&TFormVentrobik::ButtonRefreshClick)},
                    {"ButtonUpdateClick", Handler(&TFormVentrobik::ButtonUpdateClick)},
                    {"FormCreate", Handler(&TFormVentrobik::FormCreate)}}});
}

void TFormVentrobik::FormCreate(TObject*) {
  SkriptDatei.Assign(kSkriptPfad);
  SkriptAnlegen();
  ZeileSchreiben("#!/bin/bash");
  SkriptDatei.Close();
  // Makes the script executable for its owner alone; a Start waits for it.
  // The terminal's own Process: while a terminal is open, this starts nothing.
  Process->SetCommandLine(kRechteBefehl);
  Process->SetActive(true);
  StatusBar->SetPanelText(0, "Programm Ventrobik gestartet. Die Voreinstellungen sind optimal!");
}

void TFormVentrobik::SkriptSchreiben(const std::string& Befehl) {
  SkriptAnlegen();
  ZeileSchreiben("#!/bin/bash");
  // Fixed bytes, date and fish included: the tests and users' notes match this line.
  ZeileSchreiben("# 03.10.2014 - Vudevivo   ><>");
  ZeileSchreiben("echo Start Skript Ventrobik.sh - Bitte haben Sie etwas Geduld!");
  // In single quotes, each single quote written as '\'': bash prints every character.
  g_autofree gchar* Eingeschlossen = g_shell_quote(Befehl.c_str());
  ZeileSchreiben(std::string("echo Befehl: ") + Eingeschlossen);
  ZeileSchreiben("echo");
  ZeileSchreiben(Befehl);
  ZeileSchreiben("echo");
  ZeileSchreiben("echo Ende Skript Ventrobik.sh - Danke für die Benutzung!");
  SkriptDatei.Close();
}

void TFormVentrobik::BitBtnStartClick(TObject* Sender) {
  const std::string Befehl = EditBefehl->Text();
  if (Befehl.empty()) {
    platform::ShowMessageBox("Fehler: Kein Befehl eingegeben!", "Information");
    // On purpose: resets the script and redoes its permission step (DEVELOPING.md).
    FormCreate(Sender);
    return;
  }
  SkriptSchreiben(Befehl);
  ButtonAbbruch->SetEnabled(true);
  RechteSchrittAbwarten(*Process);
  Process->SetCommandLine(kTerminalBefehl);
  Process->SetActive(true);
  StatusBar->SetPanelText(0,
                          "Befehl gestartet. Gedrückte Maustaste im Terminal-Fenster hält Befehl "
                          "an! Click auf x im Terminal-Fenster beendet Befehl!   ><>");
}

void TFormVentrobik::ButtonAbbruchClick(TObject*) {
  Process->SetActive(false);
  BitBtnStart->SetEnabled(true);
  if (ButtonAbbruch->Focused()) BitBtnStart->SetFocus();
  ButtonAbbruch->SetEnabled(false);
  StatusBar->SetPanelText(0, "Ende / Abbruch angefordert.");
}

void TFormVentrobik::BefehlWaehlen(const platform::TButton* Button) {
  BitBtnStart->SetEnabled(true);
  EditBefehl->SetText(Button->Caption());
  StatusBar->SetPanelText(0, StatusTextFuerBefehl(Button->Caption()));
}

void TFormVentrobik::ButtonInstallClick(TObject*) {
  BefehlWaehlen(ButtonInstall);
}
void TFormVentrobik::ButtonGeraeteClick(TObject*) {
  BefehlWaehlen(ButtonGeraete);
}
void TFormVentrobik::ButtonRefreshClick(TObject*) {
  BefehlWaehlen(ButtonRefresh);
}
void TFormVentrobik::ButtonUpdateClick(TObject*) {
  BefehlWaehlen(ButtonUpdate);
}

void TFormVentrobik::ButtonInternetClick(TObject*) {
  EditBefehl->SetText(ButtonInternet->Caption());
  StatusBar->SetPanelText(0, StatusTextFuerBefehl(ButtonInternet->Caption()));
  BitBtnStart->SetEnabled(false);
  // A process object of its own, started and released at once; the browser
  // runs on by itself.
  platform::TProcess Browser(nullptr);
  Browser.SetCommandLine(std::string(kBrowser) + " " + kServiceAdresse);
  Browser.Execute();
}
