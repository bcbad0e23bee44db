// HostPrinter: the host's printers through the CUPS scheduler that libcups finds
// (CUPS_SERVER, the user's client.conf, else the local default), and the spool files
// the host filing system collects a guest's print data in.
//
// Every call talks to the scheduler synchronously; the host filing system makes them
// from its worker threads (opening and closing printer handles, printing a file) and
// from Initialise (the printer list). Nothing here keeps state between calls (the list
// goes over libcups's default connection, which libcups keeps per thread).
#pragma once

#include <string>
#include <vector>

namespace host_printer {

// The job title of everything the guest prints through a printer device.
constexpr const char* SPOOL_JOB_TITLE = "Bramblin Spool Job";
// Bytes sent to the scheduler at a time.
constexpr size_t PIECE = 32768;

// The scheduler's printers (classes included, lpoptions instances left out), in its
// order; none when no scheduler answers.
std::vector<std::string> ListPrinters();

// True when the scheduler knows the printer; otherwise false with its reason.
bool PrinterExists(const std::string& name, std::string* reason);

// The default printer's name; "" with the reason when there is none.
std::string DefaultPrinter(std::string* reason);

// A new spool file in the host's temporary folder ($TMPDIR, else /tmp), named "prn"
// and six random characters, created exclusively with mode 0600 and opened for reading
// and writing (close-on-exec). -1 with errno when it cannot be made.
int MakeSpoolFile(std::string* path);

// Sends the whole file behind `fd` (read from offset 0) to the printer as one job:
// raw bytes, or a document the scheduler types itself. An empty file sends nothing and
// succeeds. False with the scheduler's (or the host's) reason when the job is refused
// or cannot be sent; a job created before the failure is cancelled.
bool SubmitJob(const std::string& printer, const std::string& title, int fd, bool raw, std::string* reason);

} // namespace host_printer
