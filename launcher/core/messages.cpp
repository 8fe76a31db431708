#include "core/messages.h"

#include <cstddef>
#include <string_view>

#include "platform/language_names.h"
#include "platform/ui_languages.h"

namespace {

struct Entry {
  Message message;
  std::string_view text;
};

// A language's texts from its entries, which name every message once and in the order of Message:
// a table with a message missing, doubled or out of place does not compile.
consteval std::array<std::string_view, kMessageCount> table(const Entry (&entries)[kMessageCount]) {
  std::array<std::string_view, kMessageCount> texts{};
  for (std::size_t i = 0; i < kMessageCount; ++i) {
    if (entries[i].message != static_cast<Message>(i) || entries[i].text.empty())
      throw "every message once, in the order of Message";
    texts[i] = entries[i].text;
  }
  return texts;
}

}  // namespace

const std::map<std::string, MessageTable> translations = {
    {"de", MessageTable(table(
               {{Message::open, "Kelvarine öffnen"},
                {Message::autostart, "Mit Windows starten"},
                {Message::log, "Protokoll öffnen"},
                {Message::upd, "Nach Updates suchen"},
                {Message::quit, "Beenden"},
                {Message::start, "Agent startet …"},
                {Message::run, "Agent läuft"},
                {Message::down, "Agent neu gestartet"},
                {Message::updok, "Update installiert: %s"},
                {Message::updnone, "Kein Update verfügbar (%s)"},
                {Message::upderr, "Update fehlgeschlagen"},
                {Message::updwait, "Update %s bereit, Neustart nach dem Druck"},
                {Message::updprob, "Update %s bereit, Neustart nach der Probezeit der laufenden Version"},
                {Message::updback, "Update %s zurückgenommen"},
                {Message::updload, "Update %s wird geladen: %d %%"},
                {Message::updloadmb, "Update %s wird geladen: %d MB"},
                {Message::loop, "Der Agent endet immer wieder, ohne bereit zu werden"},
                {Message::hung, "Der Agent antwortet nicht mehr und wird neu gestartet"},
                {Message::ready, "Der Agent ist wieder bereit"}}))},
    {"en", MessageTable(table(
               {{Message::open, "Open Kelvarine"},
                {Message::autostart, "Start with Windows"},
                {Message::log, "Open log"},
                {Message::upd, "Check for updates"},
                {Message::quit, "Quit"},
                {Message::start, "Agent starting …"},
                {Message::run, "Agent running"},
                {Message::down, "Agent restarted"},
                {Message::updok, "Update installed: %s"},
                {Message::updnone, "No update available (%s)"},
                {Message::upderr, "Update failed"},
                {Message::updwait, "Update %s ready, restart after printing"},
                {Message::updprob, "Update %s ready, restart once the running version has passed its trial"},
                {Message::updback, "Update %s rolled back"},
                {Message::updload, "Downloading update %s: %d %%"},
                {Message::updloadmb, "Downloading update %s: %d MB"},
                {Message::loop, "The agent keeps ending without becoming ready"},
                {Message::hung, "The agent stopped answering and is being restarted"},
                {Message::ready, "The agent is ready again"}}))},
    {"fr", MessageTable(
               table({{Message::open, "Ouvrir Kelvarine"},
                      {Message::autostart, "Démarrer avec Windows"},
                      {Message::log, "Ouvrir le journal"},
                      {Message::upd, "Rechercher des mises à jour"},
                      {Message::quit, "Quitter"},
                      {Message::start, "Démarrage de l’agent …"},
                      {Message::run, "Agent actif"},
                      {Message::down, "Agent redémarré"},
                      {Message::updok, "Mise à jour installée : %s"},
                      {Message::updnone, "Aucune mise à jour (%s)"},
                      {Message::upderr, "Échec de la mise à jour"},
                      {Message::updwait, "Mise à jour %s prête, redémarrage après l’impression"},
                      {Message::updprob,
                       "Mise à jour %s prête, redémarrage après la période d’essai de la version actuelle"},
                      {Message::updback, "Mise à jour %s annulée"},
                      {Message::updload, "Téléchargement de la mise à jour %s : %d %%"},
                      {Message::updloadmb, "Téléchargement de la mise à jour %s : %d Mo"},
                      {Message::loop, "L’agent s’arrête sans cesse sans être prêt"},
                      {Message::hung, "L’agent ne répond plus et va être redémarré"},
                      {Message::ready, "L’agent est de nouveau prêt"}}))},
    {"es",
     MessageTable(table({{Message::open, "Abrir Kelvarine"},
                         {Message::autostart, "Iniciar con Windows"},
                         {Message::log, "Abrir registro"},
                         {Message::upd, "Buscar actualizaciones"},
                         {Message::quit, "Salir"},
                         {Message::start, "Iniciando agente …"},
                         {Message::run, "Agente en marcha"},
                         {Message::down, "Agente reiniciado"},
                         {Message::updok, "Actualización instalada: %s"},
                         {Message::updnone, "No hay actualizaciones (%s)"},
                         {Message::upderr, "La actualización falló"},
                         {Message::updwait, "Actualización %s lista, reinicio tras la impresión"},
                         {Message::updprob,
                          "Actualización %s lista, reinicio tras el periodo de prueba de la versión actual"},
                         {Message::updback, "Actualización %s revertida"},
                         {Message::updload, "Descargando la actualización %s: %d %%"},
                         {Message::updloadmb, "Descargando la actualización %s: %d MB"},
                         {Message::loop, "El agente se detiene una y otra vez sin estar listo"},
                         {Message::hung, "El agente ya no responde y se reiniciará"},
                         {Message::ready, "El agente vuelve a estar listo"}}))},
    {"it",
     MessageTable(table({{Message::open, "Apri Kelvarine"},
                         {Message::autostart, "Avvia con Windows"},
                         {Message::log, "Apri registro"},
                         {Message::upd, "Cerca aggiornamenti"},
                         {Message::quit, "Esci"},
                         {Message::start, "Avvio dell’agente …"},
                         {Message::run, "Agente attivo"},
                         {Message::down, "Agente riavviato"},
                         {Message::updok, "Aggiornamento installato: %s"},
                         {Message::updnone, "Nessun aggiornamento (%s)"},
                         {Message::upderr, "Aggiornamento non riuscito"},
                         {Message::updwait, "Aggiornamento %s pronto, riavvio dopo la stampa"},
                         {Message::updprob,
                          "Aggiornamento %s pronto, riavvio dopo il periodo di prova della versione attuale"},
                         {Message::updback, "Aggiornamento %s annullato"},
                         {Message::updload, "Download dell’aggiornamento %s: %d %%"},
                         {Message::updloadmb, "Download dell’aggiornamento %s: %d MB"},
                         {Message::loop, "L’agente si arresta continuamente senza essere pronto"},
                         {Message::hung, "L’agente non risponde più e verrà riavviato"},
                         {Message::ready, "L’agente è di nuovo pronto"}}))},
    {"nl", MessageTable(table(
               {{Message::open, "Kelvarine openen"},
                {Message::autostart, "Starten met Windows"},
                {Message::log, "Logboek openen"},
                {Message::upd, "Zoeken naar updates"},
                {Message::quit, "Afsluiten"},
                {Message::start, "Agent start …"},
                {Message::run, "Agent actief"},
                {Message::down, "Agent opnieuw gestart"},
                {Message::updok, "Update geïnstalleerd: %s"},
                {Message::updnone, "Geen update beschikbaar (%s)"},
                {Message::upderr, "Update mislukt"},
                {Message::updwait, "Update %s klaar, herstart na het afdrukken"},
                {Message::updprob, "Update %s klaar, herstart na de proefperiode van de huidige versie"},
                {Message::updback, "Update %s teruggedraaid"},
                {Message::updload, "Update %s wordt gedownload: %d %%"},
                {Message::updloadmb, "Update %s wordt gedownload: %d MB"},
                {Message::loop, "De agent stopt steeds zonder gereed te worden"},
                {Message::hung, "De agent reageert niet meer en wordt opnieuw gestart"},
                {Message::ready, "De agent is weer gereed"}}))},
};

// The order of names is the order of preference: codes "pl", "fr", "de" give "fr", because "pl"
// has no table and the search stops at the first hit.
std::string pickLanguage(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string code = languageCode(name);
    if (translations.contains(code)) return code;
  }
  // Also the answer for an empty list; the "en" table must stay, as this return does not check for
  // it.
  return "en";
}

std::string lang() { return pickLanguage(preferredUILanguages()); }
