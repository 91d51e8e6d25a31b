/*
 * Declares one int function without defining it, and includes nothing.
 */
#pragma once
int base();
