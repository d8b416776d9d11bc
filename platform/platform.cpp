// Placeholder so the platform library has a unit until the SDL2 layer lands.
namespace {}
