/*
 * Words a Cause in Italian for the window, with a finding of the run itself winning over the
 * system's cause. DescribingError keeps the system's own text only for an error outside the common
 * causes, and CauseText falls back to that text for such a cause.
 */
#include "prepare/Cause.h"

namespace rv {

Cause Cause::DescribingError(int error) {
  Cause cause = OfError(error);
  // Only an uncommon error stores its text, so causes of a common kind keep an empty systemText
  // and stay equal under operator==.
  if (cause.system == platform::ErrorCause::kOther)
    cause.systemText = platform::SystemErrorText(error);
  return cause;
}

std::string CauseText(const Cause& cause) {
  switch (cause.found) {
    case Cause::Found::kStillInUse:
      return "il file \u00e8 aperto in un altro programma: chiudere Quorvantelle su tutti i "
             "computer e ripetere la preparazione";
    case Cause::Found::kChanged:
      return "il file \u00e8 cambiato durante la copia";
    case Cause::Found::kDiffers:
      return "la copia non corrisponde all'originale";
    case Cause::Found::kDataRootLink:
      return "collegamento nella cartella dei dati, non seguito";
    case Cause::Found::kOutsideLink:
      return "collegamento che porta fuori dalla vecchia installazione, non seguito";
    case Cause::Found::kNone:
      break;
  }
  // A cause from OfError alone has no stored text here, which gives the empty answer.
  if (cause.system == platform::ErrorCause::kOther) return cause.systemText;
  return platform::ErrorCauseText(cause.system);
}

}  // namespace rv
