/* Start-up of the STM32F407VG: the exception vector table, the reset handler that prepares
   memory and calls main, and the default handler of every interrupt the firmware leaves unused. */

  .syntax unified
  .cpu cortex-m4
  /* No floating-point instruction is allowed in this file: all of it may run before SystemInit
     has granted FPU access. Declaring no FPU makes the assembler refuse one. */
  .fpu softvfp
  .thumb

  .global g_pfnVectors
  .global Default_Handler

/* Reset: set the stack, copy .data from flash, zero .bss, then SystemInit (FPU access, vector
   table base), the run-time's constructor walker and main. The loops move whole words, which is
   why the linker script keeps the bounds of .data and .bss 4-byte aligned; they test before
   each step, so an empty section moves nothing. Integer instructions only. */
  .section .text.Reset_Handler,"ax",%progbits
  .weak Reset_Handler
  .type Reset_Handler, %function
Reset_Handler:
  ldr   sp, =_estack        /* the core loaded it from word 0 already; set it again regardless */

  ldr   r0, =_sdata
  ldr   r1, =_edata
  ldr   r2, =_sidata
  movs  r3, #0              /* byte offset into .data */
  b     LoopCopyDataInit
CopyDataInit:
  ldr   r4, [r2, r3]
  str   r4, [r0, r3]
  adds  r3, r3, #4
LoopCopyDataInit:
  adds  r4, r0, r3
  cmp   r4, r1
  bcc   CopyDataInit        /* unsigned: _sdata + offset < _edata */

  ldr   r2, =_sbss
  ldr   r4, =_ebss
  movs  r3, #0
  b     LoopFillZerobss
FillZerobss:
  str   r3, [r2]
  adds  r2, r2, #4
LoopFillZerobss:
  cmp   r2, r4
  bcc   FillZerobss         /* unsigned: p < _ebss */

  bl    SystemInit
  bl    __libc_init_array
  bl    main
  bx    lr                  /* main never returns */
  .size Reset_Handler, .-Reset_Handler

/* Any interrupt without a handler of its own parks the core here, keeping its state for a
   debugger to inspect. */
  .section .text.Default_Handler,"ax",%progbits
  .type Default_Handler, %function
Default_Handler:
Infinite_Loop:
  b     Infinite_Loop
  .size Default_Handler, .-Default_Handler

/* A device interrupt's vector: the handler of that name, a weak alias of Default_Handler that a
   module replaces by defining the name. */
  .macro irq_vector name
  .word \name
  .weak \name
  .thumb_set \name, Default_Handler
  .endm

/* The vector table: 16 words of the core, then device interrupts 0 to 81 (word = 16 + IRQ
   number), 98 words in all. Handler addresses carry bit 0 set (Thumb), which the assembler
   adds for function symbols. */
  .section .isr_vector,"a",%progbits
  .type g_pfnVectors, %object
g_pfnVectors:
  .word _estack             /* 0: initial main stack pointer */
  .word Reset_Handler       /* 1 */
  .word NMI_Handler         /* 2 */
  .word HardFault_Handler   /* 3 */
  .word MemManage_Handler   /* 4 */
  .word BusFault_Handler    /* 5 */
  .word UsageFault_Handler  /* 6 */
  .word 0                   /* 7: reserved */
  .word 0                   /* 8: reserved */
  .word 0                   /* 9: reserved */
  .word 0                   /* 10: reserved */
  .word SVC_Handler         /* 11 */
  .word DebugMon_Handler    /* 12 */
  .word 0                   /* 13: reserved */
  .word PendSV_Handler      /* 14 */
  .word SysTick_Handler     /* 15 */
  irq_vector WWDG_IRQHandler                /* IRQ 0 */
  irq_vector PVD_IRQHandler                 /* IRQ 1 */
  irq_vector TAMP_STAMP_IRQHandler          /* IRQ 2 */
  irq_vector RTC_WKUP_IRQHandler            /* IRQ 3 */
  irq_vector FLASH_IRQHandler               /* IRQ 4 */
  irq_vector RCC_IRQHandler                 /* IRQ 5 */
  irq_vector EXTI0_IRQHandler               /* IRQ 6 */
  irq_vector EXTI1_IRQHandler               /* IRQ 7 */
  irq_vector EXTI2_IRQHandler               /* IRQ 8 */
  irq_vector EXTI3_IRQHandler               /* IRQ 9 */
  irq_vector EXTI4_IRQHandler               /* IRQ 10 */
  irq_vector DMA1_Stream0_IRQHandler        /* IRQ 11 */
  irq_vector DMA1_Stream1_IRQHandler        /* IRQ 12 */
  irq_vector DMA1_Stream2_IRQHandler        /* IRQ 13 */
  irq_vector DMA1_Stream3_IRQHandler        /* IRQ 14 */
  irq_vector DMA1_Stream4_IRQHandler        /* IRQ 15 */
  irq_vector DMA1_Stream5_IRQHandler        /* IRQ 16 */
  irq_vector DMA1_Stream6_IRQHandler        /* IRQ 17 */
  irq_vector ADC_IRQHandler                 /* IRQ 18 */
  irq_vector CAN1_TX_IRQHandler             /* IRQ 19 */
  irq_vector CAN1_RX0_IRQHandler            /* IRQ 20 */
  irq_vector CAN1_RX1_IRQHandler            /* IRQ 21 */
  irq_vector CAN1_SCE_IRQHandler            /* IRQ 22 */
  irq_vector EXTI9_5_IRQHandler             /* IRQ 23 */
  irq_vector TIM1_BRK_TIM9_IRQHandler       /* IRQ 24 */
  irq_vector TIM1_UP_TIM10_IRQHandler       /* IRQ 25 */
  irq_vector TIM1_TRG_COM_TIM11_IRQHandler  /* IRQ 26 */
  irq_vector TIM1_CC_IRQHandler             /* IRQ 27 */
  irq_vector TIM2_IRQHandler                /* IRQ 28 */
  irq_vector TIM3_IRQHandler                /* IRQ 29 */
  irq_vector TIM4_IRQHandler                /* IRQ 30 */
  irq_vector I2C1_EV_IRQHandler             /* IRQ 31 */
  irq_vector I2C1_ER_IRQHandler             /* IRQ 32 */
  irq_vector I2C2_EV_IRQHandler             /* IRQ 33 */
  irq_vector I2C2_ER_IRQHandler             /* IRQ 34 */
  irq_vector SPI1_IRQHandler                /* IRQ 35 */
  irq_vector SPI2_IRQHandler                /* IRQ 36 */
  irq_vector USART1_IRQHandler              /* IRQ 37 */
  irq_vector USART2_IRQHandler              /* IRQ 38 */
  irq_vector USART3_IRQHandler              /* IRQ 39 */
  irq_vector EXTI15_10_IRQHandler           /* IRQ 40 */
  irq_vector RTC_Alarm_IRQHandler           /* IRQ 41 */
  irq_vector OTG_FS_WKUP_IRQHandler         /* IRQ 42 */
  irq_vector TIM8_BRK_TIM12_IRQHandler      /* IRQ 43 */
  irq_vector TIM8_UP_TIM13_IRQHandler       /* IRQ 44 */
  irq_vector TIM8_TRG_COM_TIM14_IRQHandler  /* IRQ 45 */
  irq_vector TIM8_CC_IRQHandler             /* IRQ 46 */
  irq_vector DMA1_Stream7_IRQHandler        /* IRQ 47 */
  irq_vector FSMC_IRQHandler                /* IRQ 48 */
  irq_vector SDIO_IRQHandler                /* IRQ 49 */
  irq_vector TIM5_IRQHandler                /* IRQ 50 */
  irq_vector SPI3_IRQHandler                /* IRQ 51 */
  irq_vector UART4_IRQHandler               /* IRQ 52 */
  irq_vector UART5_IRQHandler               /* IRQ 53 */
  irq_vector TIM6_DAC_IRQHandler            /* IRQ 54 */
  irq_vector TIM7_IRQHandler                /* IRQ 55 */
  irq_vector DMA2_Stream0_IRQHandler        /* IRQ 56 */
  irq_vector DMA2_Stream1_IRQHandler        /* IRQ 57 */
  irq_vector DMA2_Stream2_IRQHandler        /* IRQ 58 */
  irq_vector DMA2_Stream3_IRQHandler        /* IRQ 59 */
  irq_vector DMA2_Stream4_IRQHandler        /* IRQ 60 */
  irq_vector ETH_IRQHandler                 /* IRQ 61 */
  irq_vector ETH_WKUP_IRQHandler            /* IRQ 62 */
  irq_vector CAN2_TX_IRQHandler             /* IRQ 63 */
  irq_vector CAN2_RX0_IRQHandler            /* IRQ 64 */
  irq_vector CAN2_RX1_IRQHandler            /* IRQ 65 */
  irq_vector CAN2_SCE_IRQHandler            /* IRQ 66 */
  irq_vector OTG_FS_IRQHandler              /* IRQ 67 */
  irq_vector DMA2_Stream5_IRQHandler        /* IRQ 68 */
  irq_vector DMA2_Stream6_IRQHandler        /* IRQ 69 */
  irq_vector DMA2_Stream7_IRQHandler        /* IRQ 70 */
  irq_vector USART6_IRQHandler              /* IRQ 71 */
  irq_vector I2C3_EV_IRQHandler             /* IRQ 72 */
  irq_vector I2C3_ER_IRQHandler             /* IRQ 73 */
  irq_vector OTG_HS_EP1_OUT_IRQHandler      /* IRQ 74 */
  irq_vector OTG_HS_EP1_IN_IRQHandler       /* IRQ 75 */
  irq_vector OTG_HS_WKUP_IRQHandler         /* IRQ 76 */
  irq_vector OTG_HS_IRQHandler              /* IRQ 77 */
  irq_vector DCMI_IRQHandler                /* IRQ 78 */
  .word 0                   /* IRQ 79: no interrupt on this device, never enabled */
  irq_vector HASH_RNG_IRQHandler            /* IRQ 80 */
  irq_vector FPU_IRQHandler                 /* IRQ 81 */
  .size g_pfnVectors, .-g_pfnVectors
