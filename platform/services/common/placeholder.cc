// Shared pieces of the emulated services.
namespace sr_services {
void placeholder() {}
}
