#include "app/Registration.h"

#include "table/Exception.h"

namespace rv {

// Filled in by the company table work.
CompanyTableReport RegistraDitta(const std::string& root, const std::string&) {
  CompanyTableReport report;
  report.file = root + "Shared/Data/Ditta.dat";
  return report;
}

CompanyTableReport PianificaRegistrazione(const std::string& dittaFile, const std::string&) {
  CompanyTableReport report;
  report.file = dittaFile;
  return report;
}

}  // namespace rv
