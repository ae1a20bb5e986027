#pragma once

// Every export runs its body inside one of these guards, so that no
// exception ever reaches the host: each is reported on standard error and
// turned into the export's result.

// Reports the exception being handled and returns its result code: -3 for a
// KORVA_Exception, -2 for another standard exception, -1 for anything else.
// Call only from inside a catch block.
int reportCurrentException() noexcept;

// For the exports that answer a result code.
template <typename Body>
int guardedCall(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return reportCurrentException();
  }
}

// For the exports that answer a session handle: null on any failure.
template <typename Body>
void* guardedCreate(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    reportCurrentException();
    return nullptr;
  }
}
