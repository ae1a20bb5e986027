/*
 * Rethrows the exception in flight into a ladder of catch clauses, most specific first, printing
 * its text and mapping it to a result code.
 */
#include "qel-sdk/export_guard.h"

#include <exception>
#include <iostream>

#include "utils/korva_exception.h"

int reportCurrentException() noexcept {
  try {
    throw;
  } catch (const KORVA::UTILS::KORVA_Exception& e) {
    std::cerr << e.what() << std::endl;
    return -3;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return -2;
  } catch (...) {
    std::cerr << "UNDEFINED EXCEPTION" << std::endl;
    return -1;
  }
}
