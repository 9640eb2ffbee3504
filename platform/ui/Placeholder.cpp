// The widget-side platform library; its services live in the files beside this one.
namespace platform::ui {
int uiLibraryAnchor = 0;
}
