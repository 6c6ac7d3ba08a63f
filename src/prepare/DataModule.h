// TDC: the data module holding the company table and the file format of
// Ditta.dat. The table is created open and empty; only the registration saves it.
#pragma once

#include "table/MemTable.h"
#include "table/StreamFormat.h"

namespace rv {

// The current structure of the company table: name, type, size, in order.
#define RV_COMPANY_COLUMNS(X)         \
  X(DenominazioneBreve, ftString, 32) \
  X(Denominazione, ftString, 192)     \
  X(CodiceFiscale, ftString, 24)      \
  X(PartitaIVA, ftString, 24)         \
  X(Indirizzo, ftString, 128)         \
  X(Citta, ftString, 32)              \
  X(CAP, ftString, 5)                 \
  X(Provincia, ftString, 2)           \
  X(NumeroTelefono, ftString, 16)     \
  X(NumeroFax, ftString, 16)          \
  X(NumeroCellulare, ftString, 16)    \
  X(IndirizzoMail, ftString, 64)      \
  X(Banca, ftString, 64)              \
  X(IBAN, ftString, 34)               \
  X(BIC, ftString, 11)                \
  X(Abi, ftString, 5)                 \
  X(Cab, ftString, 5)                 \
  X(Conto, ftString, 12)              \
  X(CodiceSIA, ftString, 5)           \
  X(Colore, ftInteger, 0)             \
  X(CndArticoli, ftBoolean, 0)        \
  X(CndClienti, ftBoolean, 0)         \
  X(CndAppunti, ftBoolean, 0)         \
  X(CndContributi, ftBoolean, 0)      \
  X(CndAliquoteIva, ftBoolean, 0)     \
  X(CndUnitaMisura, ftBoolean, 0)     \
  X(CndCommenti, ftBoolean, 0)        \
  X(CndDiciture, ftBoolean, 0)

class TDC {
 public:
  TDC();
  TDC(const TDC&) = delete;
  TDC& operator=(const TDC&) = delete;

  TqrmMemTable TabellaDitta;
  // The fields of the columns. A structure upgrade replaces the table's field
  // objects; these find the field by name at every use, so they follow.
#define RV_COMPANY_FIELD_MEMBER(name, type, size) TFieldRef TabellaDitta##name{TabellaDitta, #name};
  RV_COMPANY_COLUMNS(RV_COMPANY_FIELD_MEMBER)
#undef RV_COMPANY_FIELD_MEMBER
  TqrmBinaryStreamFormat SaveFormat;
};

// Relative path of the company table below a data root.
#ifdef _WIN32
inline constexpr const char* kCompanyTableFile = "Shared\\Data\\Ditta.dat";
#else
inline constexpr const char* kCompanyTableFile = "Shared/Data/Ditta.dat";
#endif

}  // namespace rv
