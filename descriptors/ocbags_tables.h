// Exports of a tables overlay descriptor library, for the family the file
// that includes it is built for: libocbags4t (set "ocni_ipv4_tables_oper")
// or libocbags6t (set "ocni_ipv6_tables_oper"), version 1.0.
#pragma once
#include "ip_static_ocni_bags_schema.h"

#ifdef IP_STATIC_IPV4
#define OCNI_TABLES_SET ocni_ipv4_tables_oper
#else
#define OCNI_TABLES_SET ocni_ipv6_tables_oper
#endif

BAG_EXPORT_FILENAME(BAG_STR(OCNI_TABLES_SET))
BAG_EXPORT_SET(OCNI_TABLES_SET, ocni_schema::tables.name)
BAG_EXPORT_RECORD(OVERLAY_OCNI_TABLES(state), ocni_schema::tables, 1, 0, 1_0)
BAG_EXPORT_TYPE(state_, ocni_schema::tables_state, 1_0)
BAG_EXPORT_SUBTYPES(OVERLAY_OCNI_TABLES(state), ocni_schema::tables, 1_0)
