/*
 * Holds the user-visible texts in six languages and chooses which language applies. lang asks the
 * system for the preferred display languages on each call and hands them to pickLanguage, which
 * reduces each name to a code and looks it up among the keys of translations. The result is
 * therefore a code that has a table, with English as the fallback.
 */
#include "core/messages.h"

#include "base/language_names.h"
#include "platform/ui_languages.h"

// The inner keys are the same in each language, and "updok" and "updnone" carry exactly one %s in
// each, so a new language needs the same keys and placeholders. The map is built during static
// initialization, whose order between source files is unspecified, so another file's static
// initializer must not read it.
const std::map<std::string, MessageTable> translations = {
    {"de",
     {{"open", "Kelvarine öffnen"},
      {"auto", "Mit Windows starten"},
      {"log", "Protokoll öffnen"},
      {"upd", "Nach Updates suchen"},
      {"quit", "Beenden"},
      {"start", "Agent startet …"},
      {"run", "Agent läuft"},
      {"down", "Agent neu gestartet"},
      {"updok", "Update installiert: %s"},
      {"updnone", "Kein Update verfügbar (%s)"},
      {"upderr", "Update fehlgeschlagen"}}},
    {"en",
     {{"open", "Open Kelvarine"},
      {"auto", "Start with Windows"},
      {"log", "Open log"},
      {"upd", "Check for updates"},
      {"quit", "Quit"},
      {"start", "Agent starting …"},
      {"run", "Agent running"},
      {"down", "Agent restarted"},
      {"updok", "Update installed: %s"},
      {"updnone", "No update available (%s)"},
      {"upderr", "Update failed"}}},
    {"fr",
     {{"open", "Ouvrir Kelvarine"},
      {"auto", "Démarrer avec Windows"},
      {"log", "Ouvrir le journal"},
      {"upd", "Rechercher des mises à jour"},
      {"quit", "Quitter"},
      {"start", "Démarrage de l’agent …"},
      {"run", "Agent actif"},
      {"down", "Agent redémarré"},
      {"updok", "Mise à jour installée : %s"},
      {"updnone", "Aucune mise à jour (%s)"},
      {"upderr", "Échec de la mise à jour"}}},
    {"es",
     {{"open", "Abrir Kelvarine"},
      {"auto", "Iniciar con Windows"},
      {"log", "Abrir registro"},
      {"upd", "Buscar actualizaciones"},
      {"quit", "Salir"},
      {"start", "Iniciando agente …"},
      {"run", "Agente en marcha"},
      {"down", "Agente reiniciado"},
      {"updok", "Actualización instalada: %s"},
      {"updnone", "No hay actualizaciones (%s)"},
      {"upderr", "La actualización falló"}}},
    {"it",
     {{"open", "Apri Kelvarine"},
      {"auto", "Avvia con Windows"},
      {"log", "Apri registro"},
      {"upd", "Cerca aggiornamenti"},
      {"quit", "Esci"},
      {"start", "Avvio dell’agente …"},
      {"run", "Agente attivo"},
      {"down", "Agente riavviato"},
      {"updok", "Aggiornamento installato: %s"},
      {"updnone", "Nessun aggiornamento (%s)"},
      {"upderr", "Aggiornamento non riuscito"}}},
    {"nl",
     {{"open", "Kelvarine openen"},
      {"auto", "Starten met Windows"},
      {"log", "Logboek openen"},
      {"upd", "Zoeken naar updates"},
      {"quit", "Afsluiten"},
      {"start", "Agent start …"},
      {"run", "Agent actief"},
      {"down", "Agent opnieuw gestart"},
      {"updok", "Update geïnstalleerd: %s"},
      {"updnone", "Geen update beschikbaar (%s)"},
      {"upderr", "Update mislukt"}}},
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
