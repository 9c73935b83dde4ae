// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

/// A token in the style of early ERC-20s (MKR, SAI): name() and symbol()
/// return bytes32, not string. Anyone may mint.
contract Bytes32SymbolToken {
    bytes32 public name;
    bytes32 public symbol;
    uint8 public immutable decimals;
    uint256 public totalSupply;
    mapping(address => uint256) public balanceOf;

    event Transfer(address indexed from, address indexed to, uint256 value);

    constructor(bytes32 name_, bytes32 symbol_, uint8 decimals_) {
        name = name_;
        symbol = symbol_;
        decimals = decimals_;
    }

    function mint(address to, uint256 amount) external {
        totalSupply += amount;
        balanceOf[to] += amount;
        emit Transfer(address(0), to, amount);
    }

    function transfer(address to, uint256 amount) external returns (bool) {
        require(to != address(0), "transfer to the zero address");
        uint256 held = balanceOf[msg.sender];
        require(held >= amount, "transfer amount exceeds balance");
        balanceOf[msg.sender] = held - amount;
        balanceOf[to] += amount;
        emit Transfer(msg.sender, to, amount);
        return true;
    }
}
