/* Fields set and read by name through the C header, compiled as C99, for the
 * module's records to see on the other side. */
#include <string.h>

#include "linkinit.h"

void c_fill_options(uint8_t *block) {
  LinkinitHostBlock *h = (LinkinitHostBlock *)block;
  memset(block, 0, LINKINIT_HOST_BLOCK_SIZE);
  h->ecam_base = 0xB0000000u;
  h->top_bus = 0xFF;
  h->requested_rate = 24;
  h->run_flags = LINKINIT_RUN_STOP_AFTER_POST_RESET;
  h->hub_fe4_select = 0x5A;
  h->agent_options[LINKINIT_SOCKET1].port_a_link = 1;
  h->agent_options[LINKINIT_HUB1].rev16_settings = 0x16;
  h->agent_options[LINKINIT_HUB0].link_options[1].d54_lower = 0x54;
  h->agent_options[LINKINIT_SOCKET0].link_options[1].rate_options[2].window_value = 0x12345678u;
  h->agent_options[LINKINIT_SOCKET0].link_options[0].rate_options[1].param_z[2].value = 0x77;
  h->post_port_override = 1;
  h->post_port = 0x0402;
}

/* The output area and a record of the context as C reads them. */
uint32_t c_result_flags(const uint8_t *block) { return ((const LinkinitHostBlock *)block)->result_flags; }
uint8_t c_reset_kind(const uint8_t *block) { return ((const LinkinitHostBlock *)block)->reset_kind; }
uint8_t c_rate_result(const uint8_t *block) { return ((const LinkinitHostBlock *)block)->rate_result; }
uint8_t c_rate_index(const uint8_t *block) { return ((const LinkinitHostBlock *)block)->rate_index; }
uint16_t c_hub1_link1_phy_status(const uint8_t *block) {
  return ((const LinkinitHostBlock *)block)->context.agents[LINKINIT_HUB1].links[1].phy_status;
}
uint32_t c_context_host(const uint8_t *block) { return ((const LinkinitHostBlock *)block)->context.host; }
