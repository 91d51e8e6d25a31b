/*
 * Rethrows the exception being handled and sorts it by type, so a caller needs just one catch
 * (...) and one call.
 */
#include "app/failurereport.h"

#include <exception>
#include <iostream>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/outofmemory.h"
#include "trel/source/trelexception.h"

namespace OrvikMesh {

void report_current_exception() {
    try {
        // With no exception being handled, this calls std::terminate and no handler below runs.
        throw;
    } catch (const OrvikException& e) {
        std::cerr << "error: " << e.what() << std::endl;
    } catch (const TRELNativeInterface::MsgException& e) {
        std::cerr << "error: " << e.what() << std::endl;
    } catch (int code) {
        std::cerr << "error: TetGen failed with error code " << code << "." << std::endl;
    } catch (const OutOfMemory& e) {
        // Handlers are tried in order: after the std::bad_alloc one, this would lose the stage.
        std::cerr << "error: " << e.what() << std::endl;
    } catch (const std::bad_alloc&) {
        std::cerr << "error: out of memory" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "error: unknown failure." << std::endl;
    }
}

} // namespace OrvikMesh
