// The renderer: wrap, scroll and cursor arithmetic over render_state.
