// The parts of the platform layer every system shares: which platform is in
// use, and the words for the causes of errors.
#include "platform/Platform.h"

namespace rv::platform {

// Constinit makes PlatformSeam's fallback and its empty slot set before any dynamic initialisation
// runs, so a Default() called from another file's static initialiser already finds
// Platform::System.
constinit Seam<Platform> PlatformSeam{&Platform::System};

// While a Scoped lives on PlatformSeam, this returns its object, else System(). A reference kept
// past the end of that Scoped still names the replaced object.
Platform& Platform::Default() { return PlatformSeam.Get(); }

// The Italian wording for each cause. kOther has no text of its own, and its "" is what makes
// DescribeError fall back to the system's text.
const char* ErrorCauseText(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::kAccessDenied:
      return "permesso negato";
    case ErrorCause::kReadOnly:
      return "il disco è di sola lettura";
    case ErrorCause::kDiskFull:
      return "disco pieno";
    case ErrorCause::kQuota:
      return "spazio a disposizione dell'utente esaurito";
    case ErrorCause::kNotAFolder:
      return "una parte del percorso è un file, non una cartella";
    case ErrorCause::kExists:
      return "c'è già un file con questo nome";
    case ErrorCause::kIsAFolder:
      return "al posto del file c'è una cartella";
    case ErrorCause::kNameTooLong:
      return "percorso troppo lungo";
    case ErrorCause::kNotFound:
      return "cartella o unità inesistente";
    case ErrorCause::kNotReady:
      return "l'unità non è pronta";
    case ErrorCause::kInvalidName:
      return "nome non valido";
    case ErrorCause::kInUse:
      return "il file è in uso da un altro programma";
    case ErrorCause::kDeviceError:
      return "errore di lettura o scrittura del disco";
    case ErrorCause::kLink:
      return "è un collegamento, non seguito";
    case ErrorCause::kOther:
      break;
  }
  // Reached for kOther and for any value outside the listed enumerators.
  return "";
}

std::string DescribeError(int error) {
  const ErrorCause cause = ErrorCauseOf(error);
  // Example: a code that ErrorCauseOf maps to kDiskFull gives "disco pieno". A code it maps to
  // kOther gives SystemErrorText(error), in the system's own language.
  return cause == ErrorCause::kOther ? SystemErrorText(error) : ErrorCauseText(cause);
}

}  // namespace rv::platform
